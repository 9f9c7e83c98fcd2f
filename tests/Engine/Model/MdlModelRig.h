// Models over the recording back end (answering as the null back end) with
// their files in an in-memory archive written by the content writer.
#pragma once
#include <gtest/gtest.h>

#include <functional>

#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/MdlObject.h"
#include "Engine/Model/ModelFixture.h"
#include "MdlRig.h"
#include "content/ContentModelExpanded.h"

class MdlModelTestBase : public ::testing::Test {
protected:
    MdlModelTestBase() : m_keptRecords(ModelKeepsRecords()) { ModelSetKeepRecords(1); }
    ~MdlModelTestBase() override {
        for (HModel h : m_models)
            ModelClose(h);
        EXPECT_EQ(ModelLiveCount(), 0u);
        // Records kept after the test would outlive every later model of the
        // process, and show as leaks at its exit.
        ModelSetKeepRecords(m_keptRecords);
        ModelPurgeUnused();
        EXPECT_EQ(ModelRecordCount(), 0u);
        GrTransResetStacks();
    }

    // Stores the sample figure (as changed by edit) as expanded file id.
    void Put(uint32_t id, const std::function<void(ContentExpFile&)>& edit = nullptr) {
        ContentExpFile file;
        ContentExpFigure(&file, u"");
        if (edit)
            edit(file);
        ContentBytes out;
        ContentExpWrite(file, &out);
        archive.streams[{id, MODEL_STREAM_EXPANDED}] = out;
    }

    // A model the fixture closes at the end.
    HModel Make(uint32_t id, uint32_t flags = 0, Vec3 position = {0, 0, 0}) {
        HModel h = ModelCreate(ModelIdName(id).c_str(), position, flags, nullptr);
        m_models.push_back(h);
        return h;
    }
    void Close(HModel h) {
        for (size_t i = 0; i < m_models.size(); ++i) {
            if (m_models[i] == h) {
                m_models.erase(m_models.begin() + long(i));
                break;
            }
        }
        ModelClose(h);
    }

    static CIGrModel* Gr(HModel h) { return IGrModelFromHandle(ModelFromHandle(h)->m_grModel); }

    MdlRig              rig;
    ModelMemoryArchive  archive;
    std::vector<HModel> m_models;
    bool                m_keptRecords;
};

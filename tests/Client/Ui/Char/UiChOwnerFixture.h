// The frame rig with an owner frame for the selection's screens and dialogs:
// the owner's procedure, the test's own, records what its child notifies.
// Drawn, the rig also has the content set's forms and its game art in the
// default archive, so that screens stand where the forms put them and show
// their art.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "Client/Pref/PrefFixture.h"
#include "Client/Ui/UiGameArtRig.h"
#include "Engine/Frame/Frame.h"
#include "support/ArchiveFiles.h"
#include "support/CtlRig.h"

class UiChOwnerFixture : public PrefFixture {
protected:
    // From SetUp, under ASSERT_NO_FATAL_FAILURE.
    void StartOwner(FrameProc proc, bool drawn = false) {
        PrefFixture::SetUp();
        rig = std::make_unique<CtlRig>();
        ASSERT_TRUE(rig->Ready());
        if (drawn) {
            ASSERT_TRUE(CtlRigLoadForms(rig->folder));
            m_archive = ArchiveOpenDefault(rig->folder.PathW("Kv.dat"), rig->context->prop);
            ASSERT_TRUE(m_archive);
            UiGameArtWriteFiles();
        }
        owner = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 3, proc, 0, nullptr);
        FrameShow(owner, 1);
    }
    // From TearDown, before PrefFixture::TearDown.
    void StopOwner() {
        FrameDestroy(owner);
        rig.reset();
        if (m_archive)
            ArchiveCloseDefault(m_archive, nullptr);
        m_archive = nullptr;
    }
    std::unique_ptr<CtlRig> rig;
    FrameId                 owner = 0;

private:
    HArchive m_archive = nullptr;
};

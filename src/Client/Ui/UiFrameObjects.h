// The objects of one frame class, found by their frame: for classes whose
// state other modules read by frame id.
#pragma once
#include <vector>

#include "Engine/Frame/Frame.h"

template <class T>
class UiFrameObjects {
public:
    void Add(T* object) { m_all.push_back(object); }
    T*   Find(FrameId frame) const {
        for (T* object : m_all) {
            if (object->frame == frame)
                return object;
        }
        return nullptr;
    }
    // Forgets and deletes the object.
    void Delete(T* object) {
        for (size_t i = 0; i < m_all.size(); ++i) {
            if (m_all[i] == object) {
                m_all.erase(m_all.begin() + long(i));
                break;
            }
        }
        delete object;
    }

private:
    std::vector<T*> m_all;
};

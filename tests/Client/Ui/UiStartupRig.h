// The interface start-up's tests: one interactive context on the
// hand-driven executive (EvtHostFake), to which Run hands work; the frame
// system's ids and tables are free again after it, as in a new process.
#pragma once
#include <functional>

#include "Base/Rtl/Url.h"
#include "Engine/Event/EvtContext.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Gr/GrTrans.h"
#include "support/EvtHostFake.h"
#include "support/FrameReset.h"
#include "support/OsInputDrain.h"

class StartupRig {
public:
    StartupRig() {
        // The program names its language before the interface starts: an
        // alert's help link is an address in it.
        UrlSetLanguage(0);
        Self()  = this;
        g_host  = EvtHostFake{};
        EvtSetHost(&kFakeHost);
        EvtSystemReset();
        DrainWindowEvents();
        EvtCreate(OnCreate, 0, nullptr, nullptr);
        Pass();
    }
    ~StartupRig() {
        if (EvtContextCount()) {
            EvtQuit();
            for (int i = 0; i < 10 && EvtContextCount(); ++i)
                Pass();
        }
        FrameResetAfterExecutive();
        DrainWindowEvents();
        Self() = nullptr;
    }
    void Run(std::function<void()> action) {
        m_action = std::move(action);
        for (int i = 0; i < 5 && m_action; ++i)
            Pass();
    }
    bool Alive() const { return EvtContextCount() != 0; }
    void Pass() {
        g_host.now += 16;
        EvtIdleProc(g_host.now, 1);
    }

private:
    // The quit the last start's window posted as it closed would end the
    // next context at its first pass.
    static void DrainWindowEvents() {
        bool quit = false;
        while (OsInputPumpMsg(&quit)) {
        }
        DrainOsInput();
    }
    static StartupRig*& Self() {
        static StartupRig* s = nullptr;
        return s;
    }
    static void OnCreate(const EvtMsg&, const void*) { EvtHandlerRegister(EVENT_TICK, OnTick, 0); }
    static void OnTick(const EvtMsg&, const void*) {
        if (std::function<void()> action = std::move(Self()->m_action)) {
            Self()->m_action = nullptr;
            action();
        }
    }
    std::function<void()> m_action;
};


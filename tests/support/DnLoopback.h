// The download controller of this process against the file peer serving a
// content folder, in this process too, with its archive (Kv.dat) and locks
// in a temporary folder: what the client's start-up does, for tests that
// fill an archive the way players' archives are filled. Programs that use it
// link the peer's library.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Base/Os/Linux/LxLookup.h"
#include "Base/Os/OsMutex.h"
#include "Base/Rtl/Prop.h"
#include "Client/Download/DnApi.h"
#include "Net/FileCli/FcSrv.h"
#include "peer/PeerFile.h"
#include "support/DnTempArchive.h"
#include "support/TempFolder.h"
#include "support/WaitUntil.h"

class DnLoopback {
public:
    DnLoopback() = default;
    DnLoopback(const DnLoopback&)            = delete;
    DnLoopback& operator=(const DnLoopback&) = delete;
    ~DnLoopback() { Stop(); }

    bool Start(const std::string& contentDir) {
        m_server = PeerFileStart(contentDir.c_str(), nullptr);
        return m_server && StartAt(PeerFileGetPort(m_server));
    }

    // The same against a file server already listening on 127.0.0.1:port
    // (the peer as a process of its own), the servers' names resolved by
    // resolver.
    // Without begin the download is only made ready: Begin starts it, where
    // the program does, inside its interactive event context.
    bool StartAt(uint32_t port, LxResolveProc resolver = ResolveToLoopback, bool begin = true) {
        std::filesystem::create_directories(m_folder / "run");
        // The single-instance and self-update locks of this download alone.
        setenv("XDG_RUNTIME_DIR", (m_folder / "run").c_str(), 1);
        DnTempArchiveUse(m_folder.Path());
        LxLookupSetResolver(resolver);
        FcSrvSetPorts(port, port);
        DnEnable(1);
        if (DnInit() != 1)
            return false;
        m_started = true;
        if (!begin)
            return true;
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        Begin();
        return true;
    }
    void Begin() {
        DnStart(0, 0);
        DnTrackStart(0, 0);
    }

    // The program's poll: one step of the download. Without the update the
    // start manifest is never asked for, and only the test's own requests
    // are fetched.
    void Pump(bool update = true) {
        if (update)
            DnUpdate();
        DnPump();
    }
    // The same on the download's own context, for a test whose current
    // context is another (a frame rig's), given back afterwards.
    void PumpOwn(bool update = true) {
        PropContext* was = PropContextGet();
        PropContextSet(nullptr);
        PropContextSet(m_context);
        Pump(update);
        PropContextSet(nullptr);
        PropContextSet(was);
    }

    // Stops the download and closes the archive (written out to the disk),
    // then the peer; the folder stays until the object goes.
    void Stop() {
        if (m_started) {
            DnTrackStop();
            if (m_context) {
                PropContextSet(nullptr);
                PropContextDestroy(m_context);
                m_context = nullptr;
            }
            DnStop();
            OsSingleInstanceRelease();
            m_started = false;
        }
        if (m_server)
            PeerFileStop(m_server);
        m_server = nullptr;
        DnArchiveSetOs(nullptr);
        LxLookupSetResolver(nullptr);
        FcSrvSetPorts(FCSRV_PORT, FCSRV_PORT_ALT);
        DnEnable(0);
        unsetenv("XDG_RUNTIME_DIR");
    }

    // Asks for the files by base id, without the start download, and pumps
    // until the controller reports every one stored; false when that has
    // not happened after timeoutMs of wall time.
    bool Fetch(const std::vector<uint32_t>& baseIds, uint32_t timeoutMs = 60000) {
        s_fetched = false;
        DnRequestFiles(uint32_t(baseIds.size()), baseIds.data(), 0);
        DnWhenDone(Fetched, 1);
        const bool done = WaitUntil([&] {
            Pump(false);
            uint32_t percent = 0;
            DnProgress(&percent);  // the tracker's turn: it runs the callbacks
            return s_fetched;
        }, timeoutMs);
        DnRemoveCallback(Fetched);
        return done;
    }

    // The archive the download fills.
    std::string ArchivePath() const { return m_folder / "Kv.dat"; }

private:
    static void Fetched() { s_fetched = true; }
    inline static bool s_fetched = false;

    TempFolder      m_folder;
    PeerFileServer* m_server  = nullptr;
    PropContext*    m_context = nullptr;
    bool            m_started = false;
};

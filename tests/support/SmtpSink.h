// A loopback mail relay in Python for the crash report's mail: started in a
// mode ("ok", "close-after-dot", "refuse-dot", "refuse-rcpt"), it takes one
// connection and records what it was sent.
#pragma once
#include <cstdio>
#include <string>

#include "TempFolder.h"

class SmtpSink {
public:
    ~SmtpSink();
    // Starts the relay; its "host:port".
    std::string Start(const std::string& mode);
    // Waits for the relay to end (it ends after its one connection).
    void Finish();
    // ".cmds": the commands, one a line, "byte N" first for the byte before
    // the greeting; ".subject" and ".body": the message as Python parsed it.
    std::string Read(const char suffix[]) const;

private:
    TempFolder m_temp;
    FILE*      m_pipe = nullptr;
};

/*
 * Writes each shader text to a temporary folder, runs glslangValidator over them all in one
 * command, and returns an empty string or its output.
 */
#include "Glslang.h"

#include <cstdio>

#include "TempFolder.h"

std::string GlslangCheck(const std::vector<GlslangFile>& files) {
    TempFolder  folder;
    std::string command = "glslangValidator";
    for (const GlslangFile& file : files) {
        WriteFileText(folder / file.name, file.text);
        command += " '" + (folder / file.name) + "'";
    }
    // The pipe carries standard output alone, so error output is merged in to reach the report.
    command += " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return "glslangValidator could not be started";
    std::string report;
    char        buffer[4096];
    size_t      n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        report.append(buffer, n);
    int status = pclose(pipe);
    return status == 0 ? std::string() : report.empty() ? "glslangValidator failed" : report;
}

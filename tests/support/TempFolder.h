// A fresh folder under the system's temporary folder, removed with everything
// in it when the object goes.
#pragma once
#include <string>

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder, without a trailing slash.
    const std::string& Path() const { return m_path; }
    // The folder joined with a relative name.
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }
    std::u16string PathW(const std::string& name = "") const;

private:
    std::string m_path;
};

// Whole contents of a file ("" when it cannot be read).
std::string ReadFileText(const std::string& path);
void WriteFileText(const std::string& path, const std::string& text);

/*
 * Keeps the keys and values of each root in one binary file, which is parsed whole into a flat
 * list of entries and searched from front to back. Queries read the file without the lock; as a
 * save replaces it by rename, they see either the old image or the new one. Changes run through
 * Modify, which locks, reads the file afresh, lets a lambda edit the image and saves if the lambda
 * returns true. Between calls only the folder of each root is remembered, in s_rootFolder.
 */
#include "Base/Os/Linux/LxReg.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Stored form, little-endian:
//   header  {magic "KVRG", u32 version 1, u32 entry count}
//   entry   {u8 kind (0 key, 1 value), u16 path chars, path (UTF-16)
//            value only: u16 name chars, name, u32 type, u32 data bytes, data}
namespace {

constexpr uint8_t  kMagic[4]  = {'K', 'V', 'R', 'G'};
constexpr uint32_t kVersion   = 1;
constexpr size_t   kHeaderSize = 12;
static_assert(kHeaderSize == sizeof(kMagic) + 2 * sizeof(uint32_t));

constexpr char kFileName[] = "/registry.kvr";
constexpr char kTempName[] = "/registry.tmp";
constexpr char kBadName[]  = "/registry.bad";
constexpr char kLockName[] = "/registry.lock";

// A key or a value in one flat record; name, type and data are used by values alone. Values carry
// the full path of their key, so the tree exists only through the paths.
struct RegEntry {
    bool                 isValue = false;
    std::u16string       path;
    std::u16string       name;
    uint32_t             type = 0;
    std::vector<uint8_t> data;
};
using RegImage = std::vector<RegEntry>;

std::string s_rootFolder[LX_REG_ROOTS];

// Folds just a-z, independent of the locale; other letters compare exactly.
char16_t FoldChar(char16_t ch) {
    return (ch >= u'a' && ch <= u'z') ? char16_t(ch - u'a' + u'A') : ch;
}

bool SameName(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldChar(a[i]) != FoldChar(b[i]))
            return false;
    }
    return true;
}

// True when `path` lies below `key` (a proper descendant).
bool IsBelow(const std::u16string& path, const std::u16string& key) {
    // The root has the empty path, so everything with a non-empty path is below it.
    if (key.empty())
        return !path.empty();
    // The separator must follow the key directly: "AB\\C" is not below "A", while "A\\C" is. The
    // length test also keeps the index in range.
    if (path.size() <= key.size() || path[key.size()] != u'\\')
        return false;
    return SameName(path.substr(0, key.size()), key);
}

// Null counts as the empty name. Scanning stops at the first character beyond LX_REG_MAX_NAME, so
// an overlong text is refused without being read to its end.
bool ToName(const char16_t text[], std::u16string* out) {
    out->clear();
    if (!text)
        return true;
    size_t n = 0;
    while (text[n]) {
        if (++n > LX_REG_MAX_NAME)
            return false;
    }
    out->assign(text, n);
    return true;
}

// A key path is a list of non-empty components.
bool ValidPath(const std::u16string& path) {
    if (path.empty())
        return true;
    if (path.front() == u'\\' || path.back() == u'\\')
        return false;
    return path.find(u"\\\\") == std::u16string::npos;
}

std::string DefaultFolder(LxRegRoot root) {
    if (root == LX_REG_ROOT_MACHINE)
        return "/etc/kestrovane";
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is skipped and the home folder used instead.
    if (config && config[0] == '/')
        return std::string(config) + "/kestrovane";
    const char* home = std::getenv("HOME");
    return std::string(home && home[0] ? home : "/tmp") + "/.config/kestrovane";
}

const std::string& Folder(LxRegRoot root) {
    // The default is worked out on first use and then kept, so later changes of the environment
    // have no effect until LxRegSetRootFolder resets the entry.
    if (s_rootFolder[root].empty())
        s_rootFolder[root] = DefaultFolder(root);
    return s_rootFolder[root];
}

//----------------------------------------------------------------------------
// Stored form

class Reader {
public:
    Reader(const uint8_t* bytes, size_t size) : m_bytes(bytes), m_size(size) {}
    bool U8(uint8_t* v) { return Take(v, 1); }
    bool U16(uint16_t* v) {
        uint8_t b[2];
        if (!Take(b, 2))
            return false;
        *v = uint16_t(b[0] | b[1] << 8);
        return true;
    }
    bool U32(uint32_t* v) {
        uint8_t b[4];
        if (!Take(b, 4))
            return false;
        *v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        return true;
    }
    bool Text(std::u16string* out) {
        uint16_t chars;
        // The length is checked against the remaining bytes before the buffer is sized; this is
        // also why the U16 results in the loop need no test.
        if (!U16(&chars) || chars > LX_REG_MAX_NAME || Left() < size_t(chars) * 2)
            return false;
        out->resize(chars);
        for (uint16_t i = 0; i < chars; ++i) {
            uint16_t ch = 0;
            U16(&ch);
            // Names are passed in as zero-terminated text, so one with an embedded zero could
            // never be looked up again.
            if (!ch)
                return false;
            (*out)[i] = char16_t(ch);
        }
        return true;
    }
    // All reads end here. The position moves only after the length test, so it never passes m_size
    // and Left cannot wrap around.
    bool Take(void* dst, size_t n) {
        if (Left() < n)
            return false;
        if (n)  // an empty value has no buffer to copy into
            std::memcpy(dst, m_bytes + m_pos, n);
        m_pos += n;
        return true;
    }
    size_t Left() const { return m_size - m_pos; }

private:
    const uint8_t* m_bytes;
    size_t         m_size;
    size_t         m_pos = 0;
};

// Accepts only an image that is well-formed to its last byte. On failure the image may hold the
// entries read so far.
bool ParseImage(const uint8_t* bytes, size_t size, RegImage* image) {
    image->clear();
    Reader in(bytes, size);
    uint8_t  magic[4];
    uint32_t version, count;
    if (!in.Take(magic, 4) || std::memcmp(magic, kMagic, 4) || !in.U32(&version) ||
        version != kVersion || !in.U32(&count))
        return false;
    // Every entry takes at least three bytes: a count beyond that is a lie.
    if (count > in.Left() / 3)
        return false;
    image->reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        RegEntry e;
        uint8_t  kind;
        if (!in.U8(&kind) || kind > 1 || !in.Text(&e.path) || !ValidPath(e.path))
            return false;
        e.isValue = kind == 1;
        if (e.isValue) {
            uint32_t bytesIn;
            // The size is tested before the resize, so a damaged length cannot cause a huge
            // allocation, and the Take that follows cannot fail.
            if (!in.Text(&e.name) || !in.U32(&e.type) || !in.U32(&bytesIn) ||
                bytesIn > LX_REG_MAX_DATA || in.Left() < bytesIn)
                return false;
            e.data.resize(bytesIn);
            in.Take(e.data.data(), bytesIn);
        }
        image->push_back(std::move(e));
    }
    // Bytes left over after the last entry make the image malformed.
    return in.Left() == 0;
}

void PutU16(std::vector<uint8_t>* out, uint32_t v) {
    out->push_back(uint8_t(v));
    out->push_back(uint8_t(v >> 8));
}

void PutU32(std::vector<uint8_t>* out, uint32_t v) {
    PutU16(out, v & 0xFFFF);
    PutU16(out, v >> 16);
}

void PutText(std::vector<uint8_t>* out, const std::u16string& text) {
    // The length fits 16 bits because names are held to LX_REG_MAX_NAME both in ToName and in
    // Reader::Text.
    PutU16(out, uint32_t(text.size()));
    for (char16_t ch : text)
        PutU16(out, ch);
}

std::vector<uint8_t> BuildImage(const RegImage& image) {
    std::vector<uint8_t> out(kMagic, kMagic + 4);
    PutU32(&out, kVersion);
    PutU32(&out, uint32_t(image.size()));
    for (const RegEntry& e : image) {
        out.push_back(e.isValue ? 1 : 0);
        PutText(&out, e.path);
        if (e.isValue) {
            PutText(&out, e.name);
            PutU32(&out, e.type);
            PutU32(&out, uint32_t(e.data.size()));
            out.insert(out.end(), e.data.begin(), e.data.end());
        }
    }
    return out;
}

//----------------------------------------------------------------------------
// Files

enum class Load { Missing, Good, Corrupt, Failed };

Load ReadImage(const std::string& file, RegImage* image) {
    image->clear();
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    // Missing and Failed must stay apart: Modify starts an empty store for the first, but must not
    // overwrite a file it merely could not read.
    if (fd < 0)
        return errno == ENOENT ? Load::Missing : Load::Failed;
    std::vector<uint8_t> bytes;
    uint8_t              chunk[65536];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            close(fd);
            return Load::Failed;
        }
        if (n == 0)
            break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    close(fd);
    return ParseImage(bytes.data(), bytes.size(), image) ? Load::Good : Load::Corrupt;
}

// A write may take just part of the buffer, so it resumes at done until everything is out.
bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// Expects the caller to hold the lock, as the temporary name is the same for all writers. It sits
// in the same folder so that rename can replace the store in one step.
bool SaveImage(const std::string& folder, const RegImage& image) {
    std::string temp = folder + kTempName;
    int         fd   = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // The data must reach the disk before the rename; otherwise a crash could leave the new name
    // on an incomplete file.
    bool ok = WriteAll(fd, BuildImage(image)) && fsync(fd) == 0;
    ok      = (close(fd) == 0) && ok;
    if (!ok || rename(temp.c_str(), (folder + kFileName).c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    // Makes the rename itself durable. The new file is already in place, so a failure here does
    // not fail the save.
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

bool MakeFolders(const std::string& folder) {
    // Starts at 1 to pass over a leading slash: "/a/b" makes "/a" and then "/a/b". Parts that
    // already exist are accepted.
    for (size_t slash = 1; slash <= folder.size(); ++slash) {
        if (slash == folder.size() || folder[slash] == '/') {
            std::string part = folder.substr(0, slash);
            if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
                return false;
        }
    }
    return true;
}

bool LoadForRead(LxRegRoot root, RegImage* image) {
    return ReadImage(Folder(root) + kFileName, image) == Load::Good;
}

// One locked read-modify-write. `change` edits the image and says whether
// anything is to be saved; its answer is the result.
template <class Change>
bool Modify(LxRegRoot root, Change change) {
    const std::string& folder = Folder(root);
    if (!MakeFolders(folder))
        return false;
    // The lock has a file of its own because each save replaces the store file; a lock on that
    // would stay with the old one while the next writer locks the new.
    int lock = open((folder + kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0)
        return false;
    while (flock(lock, LOCK_EX) != 0) {
        if (errno != EINTR) {
            close(lock);
            return false;
        }
    }
    RegImage image;
    Load     load = ReadImage(folder + kFileName, &image);
    bool     ok   = load != Load::Failed;
    if (ok && load == Load::Corrupt) {
        // Keep the damaged file for inspection and start over rather than refuse every write.
        rename((folder + kFileName).c_str(), (folder + kBadName).c_str());
        image.clear();
    }
    // Evaluated in this order, a change that returns false leaves the stored file as it was.
    ok = ok && change(image) && SaveImage(folder, image);
    close(lock);  // releases the lock
    return ok;
}

// The pointer leads into the image's vector and is invalid once an entry is added or erased.
RegEntry* FindKey(RegImage& image, const std::u16string& path) {
    for (RegEntry& e : image) {
        if (!e.isValue && SameName(e.path, path))
            return &e;
    }
    return nullptr;
}

// The root has no entry of its own, so the empty path is answered here.
bool HasKey(RegImage& image, const std::u16string& path) {
    return path.empty() || FindKey(image, path);
}

RegEntry* FindValue(RegImage& image, const std::u16string& path, const std::u16string& name) {
    for (RegEntry& e : image) {
        if (e.isValue && SameName(e.path, path) && SameName(e.name, name))
            return &e;
    }
    return nullptr;
}

}  // namespace

void LxRegSetRootFolder(LxRegRoot root, const char folder[]) {
    s_rootFolder[root] = folder ? folder : "";
}

bool LxRegCanWrite(LxRegRoot root) {
    std::string folder = Folder(root);
    // The nearest existing folder decides: a missing folder can be made when its parent is writable.
    struct stat st;
    // Walks up while the folder is missing: without "/etc/kestrovane" it is "/etc" that is tested.
    // The walk gives up before reaching "/" itself.
    while (stat(folder.c_str(), &st) != 0) {
        size_t slash = folder.rfind('/');
        if (slash == std::string::npos || slash == 0)
            return false;
        folder.resize(slash);
    }
    return S_ISDIR(st.st_mode) && access(folder.c_str(), W_OK) == 0;
}

bool LxRegKeyExists(LxRegRoot root, const char16_t path[]) {
    std::u16string key;
    if (!ToName(path, &key) || !ValidPath(key))
        return false;
    // A missing file leaves the image empty, so then only the root exists.
    RegImage image;
    LoadForRead(root, &image);
    return HasKey(image, key);
}

bool LxRegCreateKey(LxRegRoot root, const char16_t path[]) {
    std::u16string key;
    if (!ToName(path, &key) || !ValidPath(key))
        return false;
    // Answers for an existing key without locking or writing, which also works where the root is
    // read-only.
    if (LxRegKeyExists(root, path))
        return true;
    return Modify(root, [&](RegImage& image) {
        // Adds parents before children: for "A\\B" the loop stops at 1 for "A" and at 3 for
        // "A\\B", and skips what is already there.
        for (size_t end = 0; end <= key.size(); ++end) {
            if (end == key.size() || key[end] == u'\\') {
                std::u16string part = key.substr(0, end);
                if (!HasKey(image, part)) {
                    RegEntry e;
                    e.path = part;
                    image.push_back(std::move(e));
                }
            }
        }
        return true;
    });
}

bool LxRegDeleteKey(LxRegRoot root, const char16_t path[]) {
    std::u16string key;
    // The root itself cannot be deleted. Looking first avoids creating folders and a lock file for
    // a key that is absent.
    if (!ToName(path, &key) || key.empty() || !ValidPath(key) || !LxRegKeyExists(root, path))
        return false;
    return Modify(root, [&](RegImage& image) {
        bool found = false;
        // Checked again under the lock, since another process may have added a sub-key or removed
        // the key since the look above.
        for (const RegEntry& e : image) {
            if (!e.isValue && IsBelow(e.path, key))
                return false;
            found = found || (!e.isValue && SameName(e.path, key));
        }
        if (!found)
            return false;
        // Matches on the path alone, so the key's values go with it.
        std::erase_if(image, [&](const RegEntry& e) { return SameName(e.path, key); });
        return true;
    });
}

bool LxRegDeleteValue(LxRegRoot root, const char16_t path[], const char16_t name[]) {
    std::u16string key, value;
    if (!ToName(path, &key) || !ToName(name, &value) || !ValidPath(key))
        return false;
    RegImage image;
    LoadForRead(root, &image);
    // Spares an absent value the lock and the folder creation that Modify brings.
    if (!FindValue(image, key, value))
        return false;
    return Modify(root, [&](RegImage& img) {
        size_t before = img.size();
        std::erase_if(img, [&](const RegEntry& e) {
            return e.isValue && SameName(e.path, key) && SameName(e.name, value);
        });
        // False if another writer removed the value in the meantime; nothing is saved then.
        return img.size() != before;
    });
}

bool LxRegQueryValue(LxRegRoot root, const char16_t path[], const char16_t name[],
                     uint32_t* type, void* data, uint32_t capacity, uint32_t* bytes) {
    std::u16string key, value;
    if (!ToName(path, &key) || !ToName(name, &value) || !ValidPath(key))
        return false;
    RegImage image;
    LoadForRead(root, &image);
    if (!HasKey(image, key))
        return false;
    const RegEntry* e = FindValue(image, key, value);
    if (!e)
        return false;
    *type  = e->type;
    *bytes = uint32_t(e->data.size());
    // A short buffer still succeeds: with 8 stored bytes and a capacity of 4, 4 are copied and
    // *bytes is 8, which tells the caller about the cut. With capacity 0, data is not touched.
    if (capacity && !e->data.empty())
        std::memcpy(data, e->data.data(), std::min<size_t>(capacity, e->data.size()));
    return true;
}

bool LxRegSetValue(LxRegRoot root, const char16_t path[], const char16_t name[],
                   uint32_t type, const void* data, uint32_t bytes) {
    std::u16string key, value;
    if (!ToName(path, &key) || !ToName(name, &value) || !ValidPath(key) || bytes > LX_REG_MAX_DATA)
        return false;
    const uint8_t* src = static_cast<const uint8_t*>(data);
    return Modify(root, [&](RegImage& image) {
        if (!HasKey(image, key))
            return false;
        RegEntry* e = FindValue(image, key, value);
        if (!e) {
            image.push_back(RegEntry{true, key, value, 0, {}});
            // Taken after the push, which may have moved the entries.
            e = &image.back();
        }
        // Type and data are both replaced, so an existing value may change its type and its size.
        e->type = type;
        e->data.assign(src, src + bytes);
        return true;
    });
}

bool LxRegParseImage(const uint8_t* bytes, size_t size) {
    RegImage image;
    return ParseImage(bytes, size, &image);
}

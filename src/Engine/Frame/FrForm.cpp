// Forms: named layouts read once from the form file (a UTF-16 profile), each
// a design size and one control line per named child. A frame bound to a
// line is sized and placed by it against its parent's (or the screen's)
// actual size, stretched by its anchor letters or scaled to contain.
//
// The file is outside data: every problem in it is logged and skipped, and
// nothing read from it reaches an assertion.
#include <algorithm>
#include <cmath>
#include <vector>

#include "Base/Os/OsFault.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Profile.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrameInt.h"

namespace {

// Holds form layouts in two lists, forms sorted by name hash and control lines in load order, and
// computes sizes and positions of frames from them. Lines come from the form file or from a table
// passed by code. Applying a form to a frame stores a line index in each matching child and queues
// that child for layout; the size and position functions then read the line through that index.
// Forms must therefore be loaded before they are applied, and lines must keep their place until
// the reset.
constexpr uint32_t CODE_KEY   = 0x80000000u;  // the line's key is a child code
constexpr uint32_t MAX_LINES  = 0xFFFF;       // the 16-bit first-line index and count

struct DlgSpec {
    uint32_t hash;
    uint16_t defSizeX, defSizeY;
    uint16_t first, count;
    uint32_t scaleMode;
};
// The key is a name hash, or a child code when CODE_KEY is set in anchors. The owning form is kept
// as a hash because inserting another form shifts the entries of s_dlgSpecs.
struct CtlSpec {
    uint32_t key;
    uint32_t form;
    uint32_t anchors;
    int16_t  x, y;
    uint16_t w, h, defWidth, defHeight;
};

std::vector<DlgSpec> s_dlgSpecs;  // sorted by hash
std::vector<CtlSpec> s_ctlSpecs;

// Binary search, so the list must stay sorted. The pointer is good only until the next insertion
// or reset.
DlgSpec* FindForm(uint32_t hash) {
    auto it = std::lower_bound(s_dlgSpecs.begin(), s_dlgSpecs.end(), hash,
                               [](const DlgSpec& d, uint32_t h) { return d.hash < h; });
    return it != s_dlgSpecs.end() && it->hash == hash ? &*it : nullptr;
}

// Inserts at the sorted place without looking for a duplicate; callers check with FindForm first.
DlgSpec* InsertForm(const DlgSpec& spec) {
    auto it = std::lower_bound(s_dlgSpecs.begin(), s_dlgSpecs.end(), spec.hash,
                               [](const DlgSpec& d, uint32_t h) { return d.hash < h; });
    return &*s_dlgSpecs.insert(it, spec);
}

const char16_t* FileShown(const char16_t name[], char16_t buf[FILE_DISPLAY_CHARS]) {
    FileNameForDisplay(name, buf);
    return buf;
}

// A value of the file clamped into its 16-bit field, with a line when it was not.
int16_t Signed16(HProfile p, const char16_t sect[], const char16_t key[], uint32_t index) {
    int32_t v = ProfileGetInt(p, sect, key, 0, index);
    // A value of 40000 is logged and becomes 32767 instead of wrapping to a negative coordinate.
    if (v < INT16_MIN || v > INT16_MAX) {
        LogMsgW(LOG_ERROR, u"Frame: Value %d of '%s' in form '%s' is out of range\n", v, key, sect);
        v = std::clamp<int32_t>(v, INT16_MIN, INT16_MAX);
    }
    return int16_t(v);
}

uint16_t Unsigned16(HProfile p, const char16_t sect[], const char16_t key[], uint32_t index) {
    uint32_t v = ProfileGetUnsigned(p, sect, key, 0, index);
    if (v > UINT16_MAX) {
        LogMsgW(LOG_ERROR, u"Frame: Value %u of '%s' in form '%s' is out of range\n", v, key, sect);
        v = UINT16_MAX;
    }
    return uint16_t(v);
}

// Setting 0x20 folds capitals to small letters, so "LT" and "tl" give the same bits. Unknown
// letters are ignored, and a null or empty string gives 0.
uint32_t Letters(const char16_t* s) {
    uint32_t bits = 0;
    for (; s && *s; ++s)
        switch (*s | 0x20) {
            case u'b': bits |= FRAME_FORM_B; break;
            case u'l': bits |= FRAME_FORM_L; break;
            case u'r': bits |= FRAME_FORM_R; break;
            case u't': bits |= FRAME_FORM_T; break;
            case u's': bits |= FRAME_FORM_S; break;
            case u'h': bits |= FRAME_FORM_H; break;
            case u'v': bits |= FRAME_FORM_V; break;
            default: break;
        }
    return bits;
}

// Reads one section into a form and its lines. The first form with a given hash stays, also across
// several files, and a later one is skipped whole.
void LoadSection(HProfile p, const char16_t sect[], bool* full) {
    const uint32_t hash = StrHashI(sect);
    if (FindForm(hash)) {
        LogMsgW(LOG_ERROR, u"Frame: Form '%s' hashes to same value as an existing form.\n", sect);
        return;
    }
    DlgSpec spec{hash, Unsigned16(p, sect, u"DefSize", 0), Unsigned16(p, sect, u"DefSize", 1),
                 uint16_t(s_ctlSpecs.size()), 0, FRAME_FORM_SCALE_NONE};
    // Contain is accepted only with both design sizes, which keeps file data away from the
    // assertion in ScaleOf.
    if (!StrCmpI(ProfileGetString(p, sect, u"ScaleMode", u""), u"contain")) {
        if (spec.defSizeX && spec.defSizeY)
            spec.scaleMode = FRAME_FORM_SCALE_CONTAIN;
        else  // scaling divides by the design size
            LogMsgW(LOG_ERROR, u"Frame: Form '%s' scales to contain without a 'DefSize'; not scaled\n", sect);
    }
    const size_t     first = s_ctlSpecs.size();
    HProfKeyEnum     keys  = ProfKeyEnumCreate(p, sect);
    while (const char16_t* key = ProfKeyEnumNext(keys)) {
        if (!StrCmpI(key, u"DefSize") || !StrCmpI(key, u"ScaleMode"))
            continue;
        const uint32_t k = StrHashI(key);
        bool           seen = false;
        // Only this form's lines are compared, since the same child name may occur in other forms.
        // Two lines with one key would both bind to the same child, the later replacing the
        // earlier.
        for (size_t i = first; i < s_ctlSpecs.size(); ++i)
            seen |= s_ctlSpecs[i].key == k;
        if (seen) {
            LogMsgW(LOG_ERROR,
                    u"Frame: Control key '%s' in form '%s' hashes to the same value as another key in the same "
                    u"section.\n",
                    key, sect);
            continue;
        }
        // The cap keeps first and count within 16 bits. The flag is shared by the sections of one
        // load, so the message appears once per file.
        if (s_ctlSpecs.size() >= MAX_LINES) {
            if (!*full)
                LogMsgW(LOG_ERROR, u"Frame: Too many control lines; '%s' in form '%s' and later ones skipped\n",
                        key, sect);
            *full = true;
            continue;
        }
        // Values 0 to 3 of a line are x, y, w and h, value 4 holds the anchor letters, and values
        // 5 and 6 are the default width and height.
        CtlSpec line{k,
                     hash,
                     Letters(ProfileGetString(p, sect, key, u"", 4)),
                     Signed16(p, sect, key, 0),
                     Signed16(p, sect, key, 1),
                     Unsigned16(p, sect, key, 2),
                     Unsigned16(p, sect, key, 3),
                     Unsigned16(p, sect, key, 5),
                     Unsigned16(p, sect, key, 6)};
        // With this switch on, the y of one particular line is lowered by 200, for example from
        // 500 to 300.
        if (OsFault(OS_FAULT_CHAT_ROW) && !StrCmpI(sect, u"GmView") && !StrCmpI(key, u"Chat"))
            line.y = int16_t(line.y - 200);
        if (!(line.anchors & FRAME_FORM_S)) {
            // A right anchor, a stretch between both sides or no letter at all works from the
            // design width. The line is logged but still kept.
            if ((line.anchors & (FRAME_FORM_L | FRAME_FORM_R)) != FRAME_FORM_L && !spec.defSizeX)
                LogMsgW(LOG_ERROR, u"Control '%s' in form '%s' requires a non-zero 'DefSize' width value\n", key,
                        sect);
            if ((line.anchors & (FRAME_FORM_T | FRAME_FORM_B)) != FRAME_FORM_T && !spec.defSizeY)
                LogMsgW(LOG_ERROR, u"Control '%s' in form '%s' requires a non-zero 'DefSize' height value\n", key,
                        sect);
        }
        s_ctlSpecs.push_back(line);
    }
    ProfKeyEnumClose(keys);
    // The form is inserted last, when its count is known. A section without control lines still
    // becomes a form, with a count of 0.
    spec.first = uint16_t(std::min<size_t>(first, MAX_LINES));
    spec.count = uint16_t(s_ctlSpecs.size() - first);
    InsertForm(spec);
}

const CtlSpec* LineOf(const Frame* frame) {
    // A negative index means that no form line is bound to the frame.
    if (frame->form.ctlSpec < 0)
        return nullptr;
    ASSERTMSG(size_t(frame->form.ctlSpec) < s_ctlSpecs.size(), "m_ctlSpec < s_ctlSpecs.Count()");
    return &s_ctlSpecs[size_t(frame->form.ctlSpec)];
}

// The reference size: the screen with S, else the parent's content size.
FrameSize Reference(const CtlSpec& line, FrameSize parentSize) {
    if (line.anchors & FRAME_FORM_S) {
        FrameRect s = FrameScreenRect();
        // The height is top minus bottom because the screen rectangle's y grows upwards.
        return {std::round(s.right - s.left), std::round(s.top - s.bottom)};
    }
    return parentSize;
}

// The contain scale, or 1 when the form does not scale here.
float ScaleOf(const DlgSpec& form, FrameSize ref) {
    if (form.scaleMode == FRAME_FORM_SCALE_NONE)
        return 1;
    ASSERTMSG(form.defSizeX > 0 && form.defSizeY > 0, "dlgSpec.defSizeX > 0 && dlgSpec.defSizeY > 0");
    // An empty reference would give a scale of 0 and collapse the control, so it counts as
    // unscaled.
    if (ref.width == 0 && ref.height == 0)
        return 1;
    // The smaller ratio lets the whole design fit: 800 by 600 in 1600 by 900 gives min(2, 1.5) =
    // 1.5.
    return std::min(ref.width / float(form.defSizeX), ref.height / float(form.defSizeY));
}

const DlgSpec& FormOfLine(const CtlSpec& line) {
    const DlgSpec* form = FindForm(line.form);
    // Each line's form is inserted along with it and only a reset removes forms, so the lookup
    // must succeed.
    ASSERTMSG(form, "dlgSpec");
    return *form;
}

// Binds the frame's present children to the lines of a form. An unknown form changes nothing, and
// a child that no line matches keeps the line it had.
void Apply(Frame* frame, uint32_t hash) {
    const DlgSpec* form = FindForm(hash);
    if (!form)
        return;
    frame->form.hasForm  = true;
    frame->rect.hasForm  = true;
    frame->form.formHash = hash;
    const uint32_t first = form->first, count = form->count;
    for (uint32_t i = first; i < first + count; ++i) {
        const CtlSpec& line  = s_ctlSpecs[i];
        Frame*         child = nullptr;
        if (line.anchors & CODE_KEY) {
            FrameId id = FrameGetChild(frame->msg.frameId, line.key);
            child      = id ? FrameFind(id) : nullptr;
        } else {
            child = FrameChildByName(frame, line.key);
        }
        // A line whose child doesn't exist yet is passed over; applying the form again after the
        // child is made binds it.
        if (!child)
            continue;
        // An index is stored instead of a pointer because s_ctlSpecs may move its storage as later
        // forms are added.
        child->form.ctlSpec = int32_t(i);
        child->rect.hasLine = true;
        FrameLayoutQueue(child);
    }
}

}  // namespace

// Adds to the forms already held, so several files can be loaded one after another. A file that
// can't be read is logged and leaves the lists as they were.
void FrameLoadForms(const char16_t fileName[]) {
    ASSERTMSG(fileName, "filename");
    HProfile p = ProfileCreate();
    char16_t shown[FILE_DISPLAY_CHARS];
    // An archive name with no archive open (a tool, a test) is missing.
    const bool reachable = !FileNameToId(fileName) || FileArchiveHasDefault();
    if (!reachable || !ProfileAddFile(p, fileName)) {
        LogMsgW(LOG_ERROR, u"Frame: Failed to load form file %s\n", FileShown(fileName, shown));
        ProfileClose(p);
        return;
    }
    bool             full     = false;
    HProfSectionEnum sections = ProfSectionEnumCreate(p);
    while (const char16_t* sect = ProfSectionEnumNext(sections))
        LoadSection(p, sect, &full);
    ProfSectionEnumClose(sections);
    ProfileClose(p);
}

void FrameApplyForm(FrameId frameId, const char16_t formName[]) {
    ASSERTMSG(formName, "formName");
    // Id 0 stands for the root frame. A frame that isn't found is ignored.
    Frame* frame = frameId ? FrameLookup(frameId) : FrameGetRoot();
    if (frame)
        Apply(frame, StrHashI(formName));
}

// The table is stored on the first call for a name only. Later calls, or a form of that name
// already loaded from a file, ignore the passed controls and size and apply what is held.
void FrameApplyFormControls(FrameId frameId, const char16_t formName[], FrameSize16 defSize, uint32_t controlCount,
                            const FrameFormControl controls[]) {
    ASSERTMSG(formName, "formName");
    ASSERTMSG(controlCount, "formControlCount");
    ASSERTMSG(controls, "formControls");
    const uint32_t hash = StrHashI(formName);
    if (!FindForm(hash)) {
        // Too many lines is an assertion here, unlike in LoadSection, because the table comes from
        // code.
        ASSERTMSG(s_ctlSpecs.size() + controlCount <= MAX_LINES, "s_ctlSpecs.Count() <= 0xffff");
        // The form takes the current list size as its first index, so this must come before the
        // lines are pushed.
        InsertForm({hash, uint16_t(defSize.width), uint16_t(defSize.height), uint16_t(s_ctlSpecs.size()),
                    uint16_t(controlCount), FRAME_FORM_SCALE_NONE});
        for (uint32_t i = 0; i < controlCount; ++i) {
            const FrameFormControl& c = controls[i];
            // CODE_KEY makes Apply look the child up by code instead of by name hash.
            s_ctlSpecs.push_back({c.code, hash, c.anchors | CODE_KEY, int16_t(c.x), int16_t(c.y), uint16_t(c.w),
                                  uint16_t(c.h), uint16_t(c.defWidth), uint16_t(c.defHeight)});
        }
    }
    Frame* frame = frameId ? FrameLookup(frameId) : FrameGetRoot();
    if (frame)
        Apply(frame, hash);
}

// The line was the old parent's form's: a frame just made under the new
// parent has none until that parent's form is applied.
void FrameFormOnMove(Frame* frame) {
    frame->form.ctlSpec = -1;
    frame->rect.hasLine = false;
}

// Frames aren't touched, so one bound earlier still holds an index and a hash into the emptied
// lists; measuring it then would trip an assertion.
void FrameFormsReset() {
    s_dlgSpecs.clear();
    s_ctlSpecs.clear();
}

bool FrameFormControlSize(Frame* frame, FrameSize parentSize, FrameSize* size) {
    *size               = {0, 0};
    const CtlSpec* line = LineOf(frame);
    if (!line)
        return false;
    const DlgSpec& form = FormOfLine(*line);
    const FrameSize ref = Reference(*line, parentSize);
    const float     s   = ScaleOf(form, ref);
    // A scaled form ignores the anchors for size: at 1.5 a width of 101 becomes 151 after
    // truncation.
    if (s != 1) {
        *size = {std::trunc(float(line->w) * s), std::trunc(float(line->h) * s)};
        return true;
    }
    float w = line->w, h = line->h;
    // Anchoring both sides passes on the parent's growth: w 200 with design width 800 in a parent
    // of 1000 becomes 400. A parent that shrinks leaves at least 1, while a line width of 0 stays
    // 0.
    if (line->w && (line->anchors & FRAME_FORM_L) && (line->anchors & FRAME_FORM_R))
        w = std::max(1.0f, float(line->w) + ref.width - float(form.defSizeX));
    if (line->h && (line->anchors & FRAME_FORM_B) && (line->anchors & FRAME_FORM_T))
        h = std::max(1.0f, float(line->h) + ref.height - float(form.defSizeY));
    *size = {w, h};
    return true;
}

bool FrameFormPosition(Frame* frame, FramePoint parentTopLeft, FrameSize parentSize, FrameSize size,
                       FramePoint* position) {
    const CtlSpec* line = LineOf(frame);
    if (!line)
        return false;
    const DlgSpec&  form = FormOfLine(*line);
    const FrameSize ref  = Reference(*line, parentSize);
    const float     s    = ScaleOf(form, ref);
    const int32_t   W = int32_t(ref.width), H = int32_t(ref.height);
    const int32_t   aw = int32_t(size.width), ah = int32_t(size.height);
    const int32_t   dx = form.defSizeX, dy = form.defSizeY;
    const uint32_t  a  = line->anchors;
    int32_t         x, y;
    if (s != 1) {
        // The scaled design is centred: 800 by 600 at 1.5 in 1600 by 900 leaves 200 on the left
        // and 0 vertically, so a line at 10, 10 lands at 215, 15.
        x = int32_t((float(W) - s * float(dx)) / 2) + int32_t(s * float(line->x));
        y = int32_t(s * float(line->y)) + int32_t((float(H) - s * float(dy)) / 2);
    } else {
        // L wins over R, so a stretched control starts at its own x. R keeps the right gap: x 700,
        // w 80, design 800, parent 1000 and actual width 60 give 920, still 20 from the edge. With
        // no letter, the control's centre keeps its offset from the design's centre.
        if (a & FRAME_FORM_L)
            x = line->x;
        else if (a & FRAME_FORM_R)
            x = line->x + W - dx + line->w - aw;
        else if (a & FRAME_FORM_H)
            x = W / 2 - aw / 2 + line->x;
        else
            x = line->x + line->w / 2 + W / 2 - dx / 2 - aw / 2;
        // The vertical rules mirror the horizontal ones, with T before B before V.
        if (a & FRAME_FORM_T)
            y = line->y;
        else if (a & FRAME_FORM_B)
            y = line->y + H - dy + line->h - ah;
        else if (a & FRAME_FORM_V)
            y = H / 2 - ah / 2 + line->y;
        else
            y = line->y + line->h / 2 + H / 2 - dy / 2 - ah / 2;
    }
    // With S the result so far is relative to the screen; taking off the parent's corner makes it
    // relative to the parent, so x 500 under a parent at 120 gives 380.
    if (a & FRAME_FORM_S) {
        x -= int32_t(parentTopLeft.x);
        y -= int32_t(parentTopLeft.y);
    }
    *position = {float(x), float(y)};
    return true;
}

// Reads the default size from the line bound to this frame, whereas FrameFormOwnDefSize gives the
// design size of the form applied to it.
FrameSize16 FrameFormControlDefSize(Frame* frame) {
    const CtlSpec* line = LineOf(frame);
    if (!line)
        return {0, 0};
    return {int16_t(line->defWidth), int16_t(line->defHeight)};
}

FrameSize FrameFormOwnDefSize(Frame* frame) {
    if (!frame->form.hasForm)
        return {0, 0};
    // Looked up by hash on each call, since a kept pointer would go stale when another form is
    // inserted.
    const DlgSpec* form = FindForm(frame->form.formHash);
    ASSERTMSG(form, "dlgSpec");
    return {float(form->defSizeX), float(form->defSizeY)};
}

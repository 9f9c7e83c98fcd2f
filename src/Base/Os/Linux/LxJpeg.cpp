#include "Base/Os/Linux/LxJpeg.h"

// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// 4:4:4: a unit is one 8 x 8 block of each component.
constexpr uint32_t JPEG_UNIT = 8;
// Bands of this many unit rows (32 pixels) share the work out evenly among
// the threads, and their own set-up is small beside their coding. The bands
// do not follow the number of threads: the bytes are the same on any machine.
constexpr uint32_t JPEG_BAND_UNITS  = 4;
constexpr uint32_t JPEG_MAX_WORKERS = 16;
// A band is one restart interval, whose field has 16 bits: the widest picture
// the library takes still fits.
static_assert((JPEG_MAX_DIMENSION + JPEG_UNIT - 1) / JPEG_UNIT * JPEG_BAND_UNITS <= 0xFFFF);

constexpr uint8_t MARK_PREFIX = 0xFF, MARK_SOI = 0xD8, MARK_EOI = 0xD9, MARK_SOS = 0xDA, MARK_SOF0 = 0xC0, MARK_RST0 = 0xD0;

// Bytes written by the library, kept from picture to picture: a frame-sized
// block fresh every time costs its page faults on each write.
struct JpegBytes {
    std::unique_ptr<uint8_t[]> bytes;
    size_t                     capacity = 0;
    size_t                     size     = 0;
};

struct JpegSink {
    jpeg_destination_mgr pub;
    JpegBytes*              buffer;
};

JpegSink* JpegSinkOf(j_compress_ptr cinfo) {
    return reinterpret_cast<JpegSink*>(cinfo->dest);
}

void JpegSinkStart(j_compress_ptr cinfo) {
    JpegBytes* b = JpegSinkOf(cinfo)->buffer;
    if (!b->capacity) {
        b->capacity = 1 << 16;
        b->bytes    = std::make_unique_for_overwrite<uint8_t[]>(b->capacity);
    }
    cinfo->dest->next_output_byte = b->bytes.get();
    cinfo->dest->free_in_buffer   = b->capacity;
}

// Called with the buffer full: it doubles, what it holds kept.
boolean JpegSinkGrow(j_compress_ptr cinfo) {
    JpegBytes*      b     = JpegSinkOf(cinfo)->buffer;
    const size_t used  = b->capacity;
    auto         grown = std::make_unique_for_overwrite<uint8_t[]>(used * 2);
    std::memcpy(grown.get(), b->bytes.get(), used);
    b->bytes                      = std::move(grown);
    b->capacity                   = used * 2;
    cinfo->dest->next_output_byte = b->bytes.get() + used;
    cinfo->dest->free_in_buffer   = used;
    return TRUE;
}

void JpegSinkEnd(j_compress_ptr cinfo) {
    JpegBytes* b = JpegSinkOf(cinfo)->buffer;
    b->size   = b->capacity - cinfo->dest->free_in_buffer;
}

// The library's errors end the encoding, not the program.
struct JpegFailure {
    jpeg_error_mgr pub;
    std::jmp_buf   jump;
};

[[noreturn]] void JpegFail(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegFailure*>(cinfo->err)->jump, 1);
}

void JpegQuiet(j_common_ptr) {}

struct JpegBand {
    const uint8_t* pixels;
    uint32_t       width, rows, quality, interval;
};

void JpegCompressBand(jpeg_compress_struct* cinfo, const JpegBand& job) {
    cinfo->image_width      = job.width;
    cinfo->image_height     = job.rows;
    cinfo->input_components = 4;
    cinfo->in_color_space   = JCS_EXT_BGRX;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, int(job.quality), TRUE);
    for (int i = 0; i < cinfo->num_components; ++i)
        cinfo->comp_info[i].h_samp_factor = cinfo->comp_info[i].v_samp_factor = 1;
    // Every band must code with the same tables: the standard ones. The fast
    // transform is the one TurboJPEG takes below quality 96.
    cinfo->optimize_coding  = FALSE;
    cinfo->dct_method       = JDCT_IFAST;
    cinfo->restart_interval = job.interval;
    jpeg_start_compress(cinfo, TRUE);
    const size_t pitch = size_t(job.width) * 4;
    JSAMPROW     rows[JPEG_UNIT * 2];
    while (cinfo->next_scanline < job.rows) {
        const uint32_t count = std::min<uint32_t>(JPEG_UNIT * 2, job.rows - cinfo->next_scanline);
        for (uint32_t i = 0; i < count; ++i)
            rows[i] = const_cast<JSAMPROW>(job.pixels + (size_t(cinfo->next_scanline) + i) * pitch);
        jpeg_write_scanlines(cinfo, rows, count);
    }
    jpeg_finish_compress(cinfo);
}

// One whole JPEG of `job`'s rows into `out`.
bool JpegEncodeBand(const JpegBand& job, JpegBytes* out) {
    jpeg_compress_struct cinfo;
    JpegFailure              failure;
    JpegSink                 sink{{}, out};
    sink.pub.init_destination    = JpegSinkStart;
    sink.pub.empty_output_buffer = JpegSinkGrow;
    sink.pub.term_destination    = JpegSinkEnd;
    cinfo.err                    = jpeg_std_error(&failure.pub);
    failure.pub.error_exit       = JpegFail;
    failure.pub.output_message   = JpegQuiet;
    if (setjmp(failure.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    cinfo.dest = &sink.pub;
    JpegCompressBand(&cinfo, job);
    jpeg_destroy_compress(&cinfo);
    return true;
}

// Where the entropy-coded data of a JPEG the library wrote begins (just past
// its scan header), and that of its start of frame; 0 when not found.
size_t JpegScanStart(const JpegBytes& b, size_t* frame) {
    const uint8_t* p = b.bytes.get();
    if (b.size < 4 || p[0] != MARK_PREFIX || p[1] != MARK_SOI)
        return 0;
    for (size_t at = 2; at + 4 <= b.size && p[at] == MARK_PREFIX;) {
        const size_t length = size_t(p[at + 2]) << 8 | p[at + 3];
        if (p[at + 1] == MARK_SOF0)
            *frame = at;
        if (p[at + 1] == MARK_SOS)
            return at + 2 + length <= b.size ? at + 2 + length : 0;
        at += 2 + length;
    }
    return 0;
}

thread_local std::vector<JpegBytes> t_bands;

}  // namespace

bool LxJpegSetUp() {
    // The library is linked and needs nothing made before a picture.
    return true;
}

uint64_t LxJpegBound(uint32_t width, uint32_t height) {
    if (!width || !height || width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION)
        return 0;
    // Six bytes a pixel is more than three channels of blocks can code to at
    // any quality; a band's marker and the headers fit in the rest.
    const uint64_t units = uint64_t((width + JPEG_UNIT - 1) / JPEG_UNIT) * ((height + JPEG_UNIT - 1) / JPEG_UNIT);
    return units * JPEG_UNIT * JPEG_UNIT * 6 + 4096;
}

bool LxJpegEncodeBgrx(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t quality,
                      uint8_t* out, uint64_t capacity, uint64_t* written) {
    *written             = 0;
    const uint64_t bound = LxJpegBound(width, height);
    if (!bound || capacity < bound || quality < 1 || quality > 100)
        return false;
    // Bands of whole unit rows are coded at once, each a restart interval of
    // its own: restart markers reset the coding's only link from block to
    // block (the DC prediction), so the bands' data joined with the markers
    // between is the one picture, decoded like any other.
    const uint32_t unitsAcross = (width + JPEG_UNIT - 1) / JPEG_UNIT;
    const uint32_t unitRows    = (height + JPEG_UNIT - 1) / JPEG_UNIT;
    const uint32_t bands       = (unitRows + JPEG_BAND_UNITS - 1) / JPEG_BAND_UNITS;
    const uint32_t interval    = bands > 1 ? JPEG_BAND_UNITS * unitsAcross : 0;
    const uint32_t workers =
        std::clamp<uint32_t>(std::thread::hardware_concurrency(), 1, std::min(JPEG_MAX_WORKERS, bands));

    std::vector<JpegBytes>& buffers = t_bands;
    if (buffers.size() < bands)
        buffers.resize(bands);
    std::atomic<uint32_t> next{0};
    std::atomic<bool>     ok{true};
    auto                  work = [&] {
        for (uint32_t band; (band = next.fetch_add(1)) < bands;) {
            const uint32_t top = band * JPEG_BAND_UNITS * JPEG_UNIT;
            const JpegBand job{pixels + size_t(top) * width * 4, width,
                               std::min(JPEG_BAND_UNITS * JPEG_UNIT, height - top), quality, interval};
            if (!JpegEncodeBand(job, &buffers[band]))
                ok = false;
        }
    };
    std::vector<std::thread> helpers;
    // A thread the system cannot make leaves its share to the others.
    try {
        for (uint32_t i = 1; i < workers; ++i)
            helpers.emplace_back(work);
    } catch (const std::system_error&) {
    }
    work();
    for (std::thread& t : helpers)
        t.join();
    if (!ok)
        return false;

    // The first band's headers, its frame's height made the whole picture's,
    // then each band's data, up to its end of image, after the marker of its
    // interval.
    size_t       frame = 0, unused = 0;
    const size_t head  = JpegScanStart(buffers[0], &frame);
    if (!frame)
        return false;
    std::vector<size_t> starts(bands, head);
    uint64_t            size = head;
    for (uint32_t band = 0; band < bands; ++band) {
        const JpegBytes& b = buffers[band];
        if (band)
            starts[band] = JpegScanStart(b, &unused);
        if (!starts[band] || b.size < starts[band] + 2 || b.bytes[b.size - 2] != MARK_PREFIX ||
            b.bytes[b.size - 1] != MARK_EOI)
            return false;
        size += b.size - starts[band];
    }
    if (size > capacity)
        return false;
    uint8_t* at = out;
    std::memcpy(at, buffers[0].bytes.get(), head);
    at[frame + 5] = uint8_t(height >> 8);
    at[frame + 6] = uint8_t(height);
    at += head;
    for (uint32_t band = 0; band < bands; ++band) {
        const size_t data = buffers[band].size - starts[band] - 2;
        std::memcpy(at, buffers[band].bytes.get() + starts[band], data);
        at += data;
        *at++ = MARK_PREFIX;
        *at++ = band + 1 < bands ? uint8_t(MARK_RST0 + (band & 7)) : MARK_EOI;
    }
    *written = uint64_t(at - out);
    return true;
}

#include "codec/ExifEditor.h"

#include "codec/TiffReader.h"

#include <algorithm>
#include <functional>
#include <set>
#include <vector>

namespace {

// Tags, types and limits of the TIFF structure.
enum : unsigned {
    kOrientation = 0x0112, kExifIfd = 0x8769, kGpsIfd = 0x8825, kInteropIfd = 0xA005,
    kPixelX = 0xA002, kPixelY = 0xA003,
    kStripOffsets = 0x0111, kStripByteCounts = 0x0117, kThumbOffset = 0x0201, kThumbLength = 0x0202,
    kShort = 3, kLong = 4,
    kMaxEntries = 1000,
};

constexpr size_t kPrefix = 6; // "Exif\0\0"

size_t typeSize(unsigned type)
{
    switch (type) {
    case 1: case 2: case 6: case 7:
        return 1;
    case 3: case 8:
        return 2;
    case 4: case 9: case 11: case 13:
        return 4;
    case 5: case 10: case 12:
        return 8;
    default:
        return 0;
    }
}

struct Span {
    size_t begin;
    size_t end;
    bool Overlaps(const Span& o) const { return begin < o.end && o.begin < end; }
};

struct Entry {
    size_t at; // offset of the 12-byte entry
    unsigned tag;
    unsigned type;
    unsigned long count;
    size_t value; // offset of the value: inside the entry or elsewhere
};

// The entries of the IFD at offset ifd, each passed to visit. Adds the
// table and every out-of-line value to *spans; *next receives the offset of
// the following IFD. False when the table does not fit the data.
bool walkIfd(const TiffReader& t, unsigned long ifd, const std::function<void(const Entry&)>& visit,
    std::vector<Span>* spans, unsigned long* next)
{
    unsigned count = 0;
    if (!t.U16(ifd, &count) || count > kMaxEntries)
        return false;
    const size_t tableEnd = ifd + 2 + size_t(count) * 12;
    unsigned long nextIfd = 0;
    if (!t.U32(tableEnd, &nextIfd))
        return false;
    spans->push_back({ ifd, tableEnd + 4 });
    for (unsigned i = 0; i < count; ++i) {
        Entry e {};
        e.at = ifd + 2 + size_t(i) * 12;
        unsigned long offset = 0;
        if (!t.U16(e.at, &e.tag) || !t.U16(e.at + 2, &e.type) || !t.U32(e.at + 4, &e.count)
            || !t.U32(e.at + 8, &offset))
            return false;
        const size_t bytes = typeSize(e.type) * size_t(e.count);
        if (typeSize(e.type) == 0 || e.count > t.size)
            continue; // unknown or absurd: not ours to judge, left as it is
        if (bytes <= 4) {
            e.value = e.at + 8;
        } else {
            if (offset > t.size || t.size - offset < bytes)
                continue;
            e.value = offset;
            spans->push_back({ offset, offset + bytes });
        }
        visit(e);
    }
    *next = nextIfd;
    return true;
}

// One number of an entry's value (SHORT or LONG), index-th of its count.
bool numberAt(const TiffReader& t, const Entry& e, unsigned long index, unsigned long* v)
{
    if (index >= e.count)
        return false;
    if (e.type == kShort) {
        unsigned s = 0;
        if (!t.U16(e.value + index * 2, &s))
            return false;
        *v = s;
        return true;
    }
    return e.type == kLong && t.U32(e.value + index * 4, v);
}

void put16(QByteArray& b, size_t at, unsigned v, bool little)
{
    b[qsizetype(at)] = char(little ? v & 0xFF : (v >> 8) & 0xFF);
    b[qsizetype(at + 1)] = char(little ? (v >> 8) & 0xFF : v & 0xFF);
}

void put32(QByteArray& b, size_t at, unsigned long v, bool little)
{
    for (int i = 0; i < 4; ++i) {
        const int shift = little ? 8 * i : 8 * (3 - i);
        b[qsizetype(at) + i] = char((v >> shift) & 0xFF);
    }
}

// Walks IFD0 and the IFDs it points to (Exif, GPS, Interoperability),
// calling visit for each entry. *used receives the spans they occupy; *ifd1
// the offset of the IFD after IFD0 (the thumbnail's), and *nextAt where
// that offset is stored.
bool walkMain(const TiffReader& t, unsigned long ifd0, const std::function<void(const Entry&)>& visit,
    std::vector<Span>* used, unsigned long* ifd1, size_t* nextAt)
{
    unsigned count = 0;
    if (!t.U16(ifd0, &count))
        return false;
    *nextAt = ifd0 + 2 + size_t(count) * 12;
    std::set<unsigned long> seen { ifd0 };
    std::vector<unsigned long> pending;
    auto follow = [&](const Entry& e) {
        visit(e);
        unsigned long sub = 0;
        if ((e.tag == kExifIfd || e.tag == kGpsIfd || e.tag == kInteropIfd) && numberAt(t, e, 0, &sub)
            && seen.insert(sub).second)
            pending.push_back(sub);
    };
    if (!walkIfd(t, ifd0, follow, used, ifd1))
        return false;
    while (!pending.empty()) {
        const unsigned long sub = pending.back();
        pending.pop_back();
        unsigned long ignored = 0;
        walkIfd(t, sub, follow, used, &ignored); // a broken sub-IFD is left as it is
    }
    return true;
}

} // namespace

QByteArray ExifEditor::ForPieces(const QByteArray& body)
{
    TiffReader t {};
    unsigned long ifd0 = 0;
    const auto* data = reinterpret_cast<const unsigned char*>(body.constData());
    if (!TiffReader::Open(data, size_t(body.size()), &t, &ifd0))
        return {};
    QByteArray out = body;
    std::vector<Span> used { { 0, 8 } };
    unsigned long ifd1 = 0;
    size_t nextAt = 0;
    const auto visit = [&](const Entry& e) {
        if (e.tag == kOrientation && e.type == kShort && e.count == 1)
            put16(out, kPrefix + e.value, 1, t.little);
    };
    if (!walkMain(t, ifd0, visit, &used, &ifd1, &nextAt))
        return {};
    if (ifd1 == 0)
        return out;

    // Unlink the thumbnail's IFD, then take its bytes away.
    put32(out, kPrefix + nextAt, 0, t.little);
    std::vector<Span> thumb;
    std::vector<Entry> entries;
    unsigned long ignored = 0;
    if (!walkIfd(t, ifd1, [&](const Entry& e) { entries.push_back(e); }, &thumb, &ignored))
        return out;
    auto valueOf = [&](unsigned tag) -> const Entry* {
        for (const Entry& e : entries)
            if (e.tag == tag)
                return &e;
        return nullptr;
    };
    auto addPicture = [&](const Entry* offsets, const Entry* lengths) {
        if (!offsets || !lengths)
            return;
        for (unsigned long i = 0; i < offsets->count && i < kMaxEntries; ++i) {
            unsigned long at = 0, length = 0;
            if (numberAt(t, *offsets, i, &at) && numberAt(t, *lengths, i, &length) && at <= t.size
                && t.size - at >= length)
                thumb.push_back({ at, at + length });
        }
    };
    addPicture(valueOf(kThumbOffset), valueOf(kThumbLength));
    addPicture(valueOf(kStripOffsets), valueOf(kStripByteCounts));

    // Thumbnail bytes are zeroed where they lie (unless other data share
    // them); those lying after every other datum are cut off as well.
    size_t usedEnd = 0;
    for (const Span& u : used)
        usedEnd = std::max(usedEnd, u.end);
    size_t cut = t.size;
    for (const Span& s : thumb) {
        const bool shared = std::any_of(used.begin(), used.end(), [&](const Span& u) { return u.Overlaps(s); });
        if (!shared)
            std::fill(out.begin() + qsizetype(kPrefix + s.begin), out.begin() + qsizetype(kPrefix + s.end), '\0');
        if (s.begin >= usedEnd)
            cut = std::min(cut, s.begin);
    }
    out.truncate(qsizetype(kPrefix + cut));
    return out;
}

QByteArray ExifEditor::Sized(const QByteArray& block, int width, int height)
{
    TiffReader t {};
    unsigned long ifd0 = 0;
    const auto* data = reinterpret_cast<const unsigned char*>(block.constData());
    if (!TiffReader::Open(data, size_t(block.size()), &t, &ifd0))
        return block;
    QByteArray out = block;
    const auto visit = [&](const Entry& e) {
        if ((e.tag != kPixelX && e.tag != kPixelY) || e.count != 1)
            return;
        const unsigned long v = std::max(0, e.tag == kPixelX ? width : height);
        if (e.type == kShort)
            put16(out, kPrefix + e.value, unsigned(std::min(v, 65535UL)), t.little);
        else if (e.type == kLong)
            put32(out, kPrefix + e.value, v, t.little);
    };
    std::vector<Span> used;
    unsigned long ifd1 = 0;
    size_t nextAt = 0;
    walkMain(t, ifd0, visit, &used, &ifd1, &nextAt);
    return out;
}

QByteArray ExifEditor::Tiff(const QByteArray& block)
{
    return block.size() > qsizetype(kPrefix) ? block.mid(qsizetype(kPrefix)) : QByteArray();
}

#include "codec/ExifEditor.h"

#include "codec/TiffReader.h"

#include <algorithm>
#include <cstring>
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
    // A camera's block has five IFDs and a few hundred entries; a block
    // with more (IFDs that point at each other, or overlap) is not one to
    // trust, and walking it unchecked costs time out of all proportion.
    kMaxIfds = 16, kMaxTotalEntries = 8192,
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
// *budget is what is left of kMaxTotalEntries; a table larger than that
// fails.
bool walkIfd(const TiffReader& t, unsigned long ifd, const std::function<void(const Entry&)>& visit,
    std::vector<Span>* spans, unsigned long* next, unsigned* budget)
{
    unsigned count = 0;
    if (!t.U16(ifd, &count) || count > kMaxEntries || count > *budget)
        return false;
    *budget -= count;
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

// The walk over a block: how many IFDs and entries it may still visit.
struct Budget {
    unsigned ifds = kMaxIfds;
    unsigned entries = kMaxTotalEntries;
};

// Walks IFD0 and the IFDs it points to (Exif, GPS, Interoperability),
// calling visit for each entry. *used receives the spans they occupy; *ifd1
// the offset of the IFD after IFD0 (the thumbnail's), and *nextAt where
// that offset is stored. False when IFD0 is broken or the block holds more
// IFDs or entries than the budget allows.
bool walkMain(const TiffReader& t, unsigned long ifd0, const std::function<void(const Entry&)>& visit,
    std::vector<Span>* used, unsigned long* ifd1, size_t* nextAt, Budget* budget)
{
    unsigned count = 0;
    if (!t.U16(ifd0, &count))
        return false;
    *nextAt = ifd0 + 2 + size_t(count) * 12;
    std::set<unsigned long> seen { ifd0 };
    std::vector<unsigned long> pending;
    bool tooMany = false;
    auto follow = [&](const Entry& e) {
        visit(e);
        unsigned long sub = 0;
        if ((e.tag == kExifIfd || e.tag == kGpsIfd || e.tag == kInteropIfd) && numberAt(t, e, 0, &sub)
            && seen.insert(sub).second) {
            if (seen.size() > budget->ifds)
                tooMany = true;
            else
                pending.push_back(sub);
        }
    };
    if (!walkIfd(t, ifd0, follow, used, ifd1, &budget->entries))
        return false;
    while (!pending.empty() && !tooMany) {
        const unsigned long sub = pending.back();
        pending.pop_back();
        unsigned long ignored = 0;
        // A broken sub-IFD is left as it is; one past the budget ends the walk.
        unsigned sizeOf = 0;
        if (t.U16(sub, &sizeOf) && sizeOf <= kMaxEntries && sizeOf > budget->entries)
            tooMany = true;
        else
            walkIfd(t, sub, follow, used, &ignored, &budget->entries);
    }
    budget->ifds = seen.size() >= budget->ifds ? 0 : budget->ifds - unsigned(seen.size());
    return !tooMany;
}

// True when span s shares a byte with one of spans, which are sorted by
// begin with reach[i] the largest end among the first i + 1 of them.
bool overlapsAny(const std::vector<Span>& spans, const std::vector<size_t>& reach, const Span& s)
{
    const auto after = std::lower_bound(spans.begin(), spans.end(), s.end,
        [](const Span& u, size_t end) { return u.begin < end; });
    const size_t n = size_t(after - spans.begin());
    return n > 0 && reach[n - 1] > s.begin;
}

// Removes IFD0's orientation entries that are not one SHORT: viewers read
// them in different ways, and the pieces are upright whatever they say.
// The entries after it move up; nothing outside the table moves.
void dropOddOrientation(QByteArray& out, bool little, unsigned long ifd0)
{
    if (out.size() <= qsizetype(kPrefix))
        return;
    auto* base = reinterpret_cast<unsigned char*>(out.data()) + kPrefix;
    const TiffReader t { base, size_t(out.size()) - kPrefix, little };
    unsigned count = 0;
    if (!t.U16(ifd0, &count) || count > kMaxEntries)
        return;
    for (unsigned i = 0; i < count;) {
        const size_t at = ifd0 + 2 + size_t(i) * 12;
        unsigned tag = 0, type = 0;
        unsigned long n = 0;
        if (!t.U16(at, &tag) || !t.U16(at + 2, &type) || !t.U32(at + 4, &n))
            return;
        if (tag != kOrientation || (type == kShort && n == 1)) {
            ++i;
            continue;
        }
        const size_t tableEnd = ifd0 + 2 + size_t(count) * 12;
        if (tableEnd + 4 > t.size)
            return;
        // The later entries and the next-IFD offset, 12 bytes up.
        std::memmove(base + at, base + at + 12, tableEnd + 4 - (at + 12));
        std::memset(base + tableEnd + 4 - 12, 0, 12);
        --count;
        put16(out, kPrefix + ifd0, count, little);
    }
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
    Budget budget;
    if (!walkMain(t, ifd0, visit, &used, &ifd1, &nextAt, &budget))
        return {};
    if (ifd1 == 0) {
        dropOddOrientation(out, t.little, ifd0);
        return out;
    }

    // Unlink the thumbnail's IFD, then take its bytes away.
    put32(out, kPrefix + nextAt, 0, t.little);
    std::vector<Span> thumb;
    std::vector<Entry> entries;
    unsigned long ignored = 0;
    if (budget.ifds == 0
        || !walkIfd(t, ifd1, [&](const Entry& e) { entries.push_back(e); }, &thumb, &ignored, &budget.entries)) {
        dropOddOrientation(out, t.little, ifd0);
        return out;
    }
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
    std::sort(used.begin(), used.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
    std::vector<size_t> reach(used.size());
    size_t usedEnd = 0;
    for (size_t i = 0; i < used.size(); ++i)
        reach[i] = usedEnd = std::max(usedEnd, used[i].end);
    size_t cut = t.size;
    for (const Span& s : thumb) {
        if (!overlapsAny(used, reach, s))
            std::fill(out.begin() + qsizetype(kPrefix + s.begin), out.begin() + qsizetype(kPrefix + s.end), '\0');
        if (s.begin >= usedEnd)
            cut = std::min(cut, s.begin);
    }
    out.truncate(qsizetype(kPrefix + cut));
    dropOddOrientation(out, t.little, ifd0);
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
    Budget budget;
    walkMain(t, ifd0, visit, &used, &ifd1, &nextAt, &budget);
    return out;
}

QByteArray ExifEditor::Tiff(const QByteArray& block)
{
    return block.size() > qsizetype(kPrefix) ? block.mid(qsizetype(kPrefix)) : QByteArray();
}

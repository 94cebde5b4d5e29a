// SPDX-License-Identifier: MIT
// One tile of a HEIF grid picture, decoded alone: the file's boxes are read
// here (they are plain ISO base media boxes), and the tile is written into a
// small HEIF file of its own, with its own coding properties, for libheif.
#include <map>
#include <vector>

#include "platform/logging.h"
#include "platform/picture/heif_detail.h"
#include "platform/picture/picture.h"
#include "platform/picture/picture_formats.h"
#include "platform/picture/picture_in_process.h"
#include "platform/sandbox/decoder_pool.h"

namespace karumia::platform {

namespace {

// A view of a byte range that never reads past its end: a read past it
// sets the failure flag and gives 0.
class Reader {
public:
    // The end is cut to the array's size, but begin is not: a begin past the end makes left()
    // negative, and the first read of one byte or more then fails.
    Reader(const QByteArray& bytes, qsizetype begin, qsizetype end)
        : m_b(bytes)
        , m_at(begin)
        , m_end(std::min(end, bytes.size()))
    {
    }
    bool ok() const { return m_ok; }
    qsizetype at() const { return m_at; }
    qsizetype left() const { return m_end - m_at; }
    quint64 number(int bytes)
    {
        // A width of 0 is allowed and gives 0 without a failure, which the iloc fields of size 0
        // rely on. After a failure the position is at the end, so loops that test ok() or left()
        // stop.
        if (bytes < 0 || bytes > 8 || left() < bytes) {
            m_ok = false;
            m_at = m_end;
            return 0;
        }
        // Big-endian: the bytes 01 02 give (1 << 8) | 2 = 258.
        quint64 v = 0;
        for (int i = 0; i < bytes; ++i)
            v = (v << 8) | quint8(m_b[m_at++]);
        return v;
    }
    QByteArray fourcc()
    {
        if (left() < 4) {
            m_ok = false;
            return {};
        }
        m_at += 4;
        return m_b.mid(m_at - 4, 4);
    }
    void skip(qsizetype n)
    {
        if (n < 0 || n > left()) {
            m_ok = false;
            m_at = m_end;
        } else {
            m_at += n;
        }
    }

private:
    // Held by reference: the array must outlive the reader.
    const QByteArray& m_b;
    qsizetype m_at;
    qsizetype m_end;
    bool m_ok = true;
};

// Offsets into the file's bytes, not a copy of them, so a box means something only together with
// the array it was read from. In a box that boxes() gives, begin < body <= end.
struct Box {
    QByteArray type;
    qsizetype begin = 0; // of the header
    qsizetype body = 0; // of the contents
    qsizetype end = 0;
};

// The boxes in [begin, end); stops at the first one that does not fit.
std::vector<Box> boxes(const QByteArray& b, qsizetype begin, qsizetype end)
{
    std::vector<Box> out;
    Reader r(b, begin, end);
    // A header takes at least 8 bytes, so fewer left over end the list. The cap on the count
    // bounds the memory that a run of empty 8-byte boxes can take.
    while (r.left() >= 8 && out.size() < 100000) {
        Box box;
        box.begin = r.at();
        quint64 size = r.number(4);
        box.type = r.fourcc();
        // A size of 1 means that the real size follows the type in 8 bytes, which makes the header
        // 16 bytes long; a size of 0 means that the box reaches to the end of the range.
        if (size == 1)
            size = r.number(8);
        else if (size == 0)
            size = quint64(end - box.begin);
        box.body = r.at();
        // Compared while still unsigned, before the cast to qsizetype: a size smaller than its own
        // header would not move the walk forward, and one past the range would give an end outside
        // it.
        if (!r.ok() || size < quint64(box.body - box.begin) || size > quint64(end - box.begin))
            break;
        box.end = box.begin + qsizetype(size);
        out.push_back(box);
        // Goes over the contents without looking into them; a caller that wants the inner boxes
        // calls boxes() again on the body.
        r.skip(box.end - r.at());
    }
    return out;
}

// The first box of that type, or nullptr. The pointer goes into list, which must stay alive and
// unchanged while it is used.
const Box* find(const std::vector<Box>& list, const char* type)
{
    for (const Box& b : list)
        if (b.type == type)
            return &b;
    return nullptr;
}

// Far above what any camera or phone writes (a grid of a few hundred tiles,
// each in one extent), far below what a short hostile file could claim: an
// extent may take no bytes at all, so the file's size bounds nothing.
constexpr quint64 kMaxItems = 20000;
// With kMaxItems this holds one iloc box to 20000 x 32 = 640000 extents. Files over either limit
// are refused whole, not cut down to it.
constexpr int kMaxExtentsPerItem = 32;

// The offset counts from the start of the file or of the idat contents, as the method of its
// Location says. Neither value is checked on reading; itemData() does that.
struct Extent {
    quint64 offset = 0;
    quint64 length = 0;
};
struct Location {
    int method = 0; // 0: in the file, 1: in the meta box's idat
    std::vector<Extent> extents;
};
struct Association {
    int index = 0; // into the property boxes, from 1
    bool essential = false;
};

// What the meta box says, keyed by item id. A box that is absent leaves its default (primary 0,
// idatBegin -1, an empty hdlr), so users test for an entry before they use it. The tile ids keep
// the order of the file, from which the middle tile is picked, and the properties keep theirs,
// since associations name them by position.
struct Meta {
    quint32 primary = 0;
    std::map<quint32, QByteArray> types;
    std::map<quint32, std::vector<quint32>> tilesOf; // dimg references
    std::vector<Box> properties;
    std::map<quint32, std::vector<Association>> associations;
    std::map<quint32, Location> locations;
    qsizetype idatBegin = -1, idatEnd = -1;
    Box hdlr;
};

// Gives nullopt only for a count over the limits above. Cut-off or absent boxes leave their
// entries out or incomplete, which the callers find when they look them up.
std::optional<Meta> readMeta(const QByteArray& b, const Box& metaBox)
{
    Meta m;
    // The meta box is a full box: 4 bytes of version and flags come before its children.
    const std::vector<Box> children = boxes(b, metaBox.body + 4, metaBox.end);
    for (const Box& box : children) {
        Reader r(b, box.body, box.end);
        if (box.type == "hdlr") {
            m.hdlr = box;
        } else if (box.type == "pitm") {
            const int version = int(r.number(1));
            r.skip(3);
            m.primary = quint32(r.number(version == 0 ? 2 : 4));
        } else if (box.type == "iinf") {
            const int version = int(r.number(1));
            // Goes over the flags and the entry count, which is 2 bytes in version 0 and 4 later.
            // The count is not used: the infe boxes are found by walking them.
            r.skip(3 + (version == 0 ? 2 : 4));
            for (const Box& infe : boxes(b, r.at(), box.end)) {
                Reader e(b, infe.body, infe.end);
                const int v = int(e.number(1));
                e.skip(3);
                // Entries before version 2 carry no four-letter item type, and the fields after
                // this line have another layout there.
                if (infe.type != "infe" || v < 2)
                    continue;
                const quint32 id = quint32(e.number(v == 2 ? 2 : 4));
                e.skip(2);
                const QByteArray type = e.fourcc();
                if (e.ok())
                    m.types[id] = type;
            }
        } else if (box.type == "iref") {
            const int version = int(r.number(1));
            r.skip(3);
            const int idBytes = version == 0 ? 2 : 4;
            for (const Box& ref : boxes(b, r.at(), box.end)) {
                if (ref.type != "dimg")
                    continue;
                Reader e(b, ref.body, ref.end);
                const quint32 from = quint32(e.number(idBytes));
                const int count = int(e.number(2));
                std::vector<quint32>& to = m.tilesOf[from];
                // The count may claim up to 65535 ids; a failed read ends the loop, so a short box
                // does not fill the list with zeros.
                for (int i = 0; i < count && e.ok(); ++i)
                    to.push_back(quint32(e.number(idBytes)));
            }
        } else if (box.type == "iprp") {
            const std::vector<Box> parts = boxes(b, box.body, box.end);
            if (const Box* ipco = find(parts, "ipco"))
                m.properties = boxes(b, ipco->body, ipco->end);
            for (const Box& ipma : parts) {
                if (ipma.type != "ipma")
                    continue;
                Reader e(b, ipma.body, ipma.end);
                const int version = int(e.number(1));
                const quint64 flags = e.number(3);
                const quint64 entries = e.number(4);
                if (entries > kMaxItems)
                    return std::nullopt;
                for (quint64 i = 0; i < entries && e.ok(); ++i) {
                    const quint32 id = quint32(e.number(version < 1 ? 2 : 4));
                    const int count = int(e.number(1));
                    for (int j = 0; j < count && e.ok(); ++j) {
                        const quint64 v = e.number((flags & 1) ? 2 : 1);
                        // The top bit is the essential flag and the rest the index. With 1-byte
                        // entries, 0x83 gives index 3, essential; with 2-byte entries the flag is
                        // bit 15.
                        const int bits = (flags & 1) ? 15 : 7;
                        m.associations[id].push_back(
                            { int(v & ((1u << bits) - 1)), bool(v >> bits) });
                    }
                }
            }
        } else if (box.type == "iloc") {
            const int version = int(r.number(1));
            r.skip(3);
            const int sizes = int(r.number(1));
            const int more = int(r.number(1));
            // Each width is half a byte: 0x44 means 4-byte offsets and 4-byte lengths. A width
            // above 8 makes number() fail, which ends the loops.
            const int offsetSize = sizes >> 4, lengthSize = sizes & 15, baseSize = more >> 4;
            // Version 0 has no extent index, and those four bits are reserved there, so they must
            // not be taken as a width.
            const int indexSize = version >= 1 ? (more & 15) : 0;
            const quint64 items = r.number(version < 2 ? 2 : 4);
            if (items > kMaxItems)
                return std::nullopt;
            for (quint64 i = 0; i < items && r.ok(); ++i) {
                const quint32 id = quint32(r.number(version < 2 ? 2 : 4));
                Location loc;
                if (version >= 1)
                    loc.method = int(r.number(2) & 15);
                r.skip(2); // data reference index
                const quint64 base = r.number(baseSize);
                const int extents = int(r.number(2));
                if (extents > kMaxExtentsPerItem)
                    return std::nullopt;
                for (int x = 0; x < extents && r.ok(); ++x) {
                    r.skip(indexSize);
                    const quint64 offset = r.number(offsetSize);
                    const quint64 length = r.number(lengthSize);
                    loc.extents.push_back({ base + offset, length });
                }
                // Stored even when the box ended early: the extent where reading failed then has
                // length 0, or there are no extents, and itemData() gives nothing for either. A
                // repeated id takes the later entry.
                m.locations[id] = loc;
            }
        } else if (box.type == "idat") {
            m.idatBegin = box.body;
            m.idatEnd = box.end;
        }
    }
    return m;
}

// An item's bytes, at most limit of them; empty when they lie outside the file.
QByteArray itemData(const QByteArray& b, const Meta& m, quint32 id, quint64 limit)
{
    // Methods above 1 place the data relative to another item, which is not followed here.
    const auto loc = m.locations.find(id);
    if (loc == m.locations.end() || loc->second.method > 1)
        return {};
    const qsizetype begin = loc->second.method == 1 ? m.idatBegin : 0;
    const qsizetype end = loc->second.method == 1 ? m.idatEnd : b.size();
    if (begin < 0)
        return {};
    QByteArray out;
    for (const Extent& e : loc->second.extents) {
        // The order keeps the unsigned subtractions from wrapping: out never grows past limit, and
        // the offset is held to the range before it is taken from it. In a range of 100 bytes,
        // offset 90 with length 20 is refused, as 20 > 10. One bad extent empties the whole item,
        // so no caller gets half of one.
        if (e.length == 0 || e.length > limit - quint64(out.size())
            || e.offset > quint64(end - begin) || e.length > quint64(end - begin) - e.offset)
            return {};
        out += b.mid(begin + qsizetype(e.offset), qsizetype(e.length));
    }
    return out;
}

// Appends the low bytes of v, highest first, the reverse of Reader::number(): 258 in 2 bytes
// becomes 01 02. Higher bits are dropped, so the width must fit the value.
void put(QByteArray& b, quint64 v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        b.append(char((v >> (8 * i)) & 0xFF));
}

// A fullVersion of 0 or more makes a full box, with the version in the top byte of 4 and the flags
// 0. The size counts the header: a full box with a 2-byte body is 14 bytes long.
QByteArray box(const char* type, const QByteArray& body, int fullVersion = -1)
{
    QByteArray head;
    const qsizetype size = 8 + (fullVersion >= 0 ? 4 : 0) + body.size();
    put(head, quint64(size), 4);
    head.append(type, 4);
    if (fullVersion >= 0)
        put(head, quint64(fullVersion) << 24, 4);
    return head + body;
}

} // namespace

// Adds up the ispe sizes tied to the tiles, without decoding: 48 tiles of 512 x 512 give 12582912.
// A tile referred to twice counts twice, as it would be decoded twice. A grid that lists no tiles
// gives 0, not nullopt, so it still differs from a picture that is no grid.
std::optional<std::int64_t> heif_detail::gridTilePixels(const QByteArray& bytes)
{
    const std::vector<Box> top = boxes(bytes, 0, bytes.size());
    const Box* metaBox = find(top, "meta");
    if (!metaBox)
        return std::nullopt;
    const std::optional<Meta> meta = readMeta(bytes, *metaBox);
    if (!meta || meta->types.count(meta->primary) == 0 || meta->types.at(meta->primary) != "grid")
        return std::nullopt;
    std::int64_t pixels = 0;
    const auto tiles = meta->tilesOf.find(meta->primary);
    if (tiles == meta->tilesOf.end())
        return pixels;
    for (const quint32 id : tiles->second) {
        const auto a = meta->associations.find(id);
        if (a == meta->associations.end())
            continue;
        for (const Association& p : a->second) {
            if (p.index < 1 || std::size_t(p.index) > meta->properties.size())
                continue;
            const Box& property = meta->properties[std::size_t(p.index - 1)];
            if (property.type != "ispe")
                continue;
            // Behind the version and flags, ispe holds the width and the height in 4 bytes each.
            Reader r(bytes, property.body + 4, property.end);
            const std::int64_t w = std::int64_t(r.number(4)), h = std::int64_t(r.number(4));
            if (r.ok())
                pixels += w * h;
        }
    }
    return pixels;
}

std::optional<HeifTile> readHeifMiddleTile(const QByteArray& bytes)
{
    // The outer optional tells whether the decoder gave an answer, the inner one what it was. A
    // nullopt inside is final and is returned as it is; only without an answer is the tile read in
    // this process.
    if (std::optional<std::optional<HeifTile>> tile = sandbox::heifTileInDecoder(bytes))
        return std::move(*tile);
    return readHeifMiddleTileInProcess(bytes);
}

std::optional<HeifTile> readHeifMiddleTileInProcess(const QByteArray& bytes)
{
    const std::vector<Box> top = boxes(bytes, 0, bytes.size());
    const Box* ftyp = find(top, "ftyp");
    const Box* metaBox = find(top, "meta");
    if (!ftyp || !metaBox)
        return std::nullopt;
    const std::optional<Meta> meta = readMeta(bytes, *metaBox);
    if (!meta || meta->types.count(meta->primary) == 0 || meta->types.at(meta->primary) != "grid")
        return std::nullopt;
    // Indexes count from 1. An index of 0 or past the list gives an empty type, so a type that is
    // not empty also says that properties[index - 1] exists.
    const auto propertyType = [&](int index) {
        return index >= 1 && std::size_t(index) <= meta->properties.size()
            ? meta->properties[std::size_t(index - 1)].type
            : QByteArray();
    };
    HeifTile tile;
    if (const auto a = meta->associations.find(meta->primary); a != meta->associations.end()) {
        for (const Association& p : a->second) {
            const QByteArray type = propertyType(p.index);
            if (type == "imir" || type == "clap")
                return std::nullopt; // mirrored or cut: the tile would not match
            if (type == "irot") {
                const Box& irot = meta->properties[std::size_t(p.index - 1)];
                // Only noted for the caller: the turn is not carried into the tile's own file, and
                // rect and storedSize stay in the picture's unturned coordinates.
                if (irot.end > irot.body)
                    tile.quarterTurns = quint8(bytes[irot.body]) & 3;
            }
        }
    }
    const QByteArray grid = itemData(bytes, *meta, meta->primary, 64);
    // The grid's data: version, flags, rows less one, columns less one, then the output width and
    // height. Flag bit 0 makes these two 4 bytes each instead of 2, so 12 bytes are needed instead
    // of 8.
    if (grid.size() < 8 || grid[0] != 0)
        return std::nullopt;
    const int rows = quint8(grid[2]) + 1, columns = quint8(grid[3]) + 1;
    const bool wide = grid[1] & 1;
    if (grid.size() < (wide ? 12 : 8))
        return std::nullopt;
    Reader g(grid, 4, grid.size());
    // A 4-byte size too large for an int turns negative here, and isEmpty() below refuses it.
    const int outW = int(g.number(wide ? 4 : 2)), outH = int(g.number(wide ? 4 : 2));
    tile.storedSize = QSize(outW, outH);
    const auto tiles = meta->tilesOf.find(meta->primary);
    if (tiles == meta->tilesOf.end()
        || tiles->second.size() != std::size_t(rows) * std::size_t(columns)
        || tile.storedSize.isEmpty() || overAllocationLimit(tile.storedSize))
        return std::nullopt;
    // The tiles are listed row by row. With 6 rows and 8 columns this takes row 3, column 4, which
    // is tile 3 x 8 + 4 = 28. The index is within the list because its length was just compared
    // with rows x columns.
    const int row = rows / 2, column = columns / 2;
    const quint32 id = tiles->second[std::size_t(row) * std::size_t(columns) + std::size_t(column)];
    const auto tileType = meta->types.find(id);
    const auto tileProperties = meta->associations.find(id);
    if (tileType == meta->types.end() || tileProperties == meta->associations.end())
        return std::nullopt;
    // At most 64 MiB of coded data for one tile.
    const QByteArray data = itemData(bytes, *meta, id, quint64(64) << 20);
    if (data.isEmpty())
        return std::nullopt;

    // The tile as the primary picture of a file of its own.
    // The tile in the picture's colours: the grid's colour properties go with it.
    std::vector<Association> carried = tileProperties->second;
    if (const auto a = meta->associations.find(meta->primary); a != meta->associations.end())
        for (const Association& p : a->second)
            if (propertyType(p.index) == "colr")
                carried.push_back(p);
    // The carried properties are copied into a new ipco in order and numbered anew from 1, as
    // their old indexes do not hold there. The ipma starts with one entry, for item 1, and the
    // number of its associations.
    QByteArray ipco, ipma;
    put(ipma, 1, 4);
    put(ipma, 1, 2);
    put(ipma, quint64(carried.size()), 1);
    int index = 0;
    for (const Association& p : carried) {
        // An index has 7 bits in this 1-byte form, beside the essential flag in the top bit, so
        // 127 is the last that fits; the limit also keeps the count written above within its byte.
        if (propertyType(p.index).isEmpty() || ++index > 127)
            return std::nullopt;
        const Box& property = meta->properties[std::size_t(p.index - 1)];
        ipco += bytes.mid(property.begin, property.end - property.begin);
        put(ipma, quint64(index) | (p.essential ? 0x80 : 0), 1);
    }
    // Item 1, no protection, the tile's own coding type and an empty name.
    QByteArray infe;
    put(infe, 1, 2);
    put(infe, 0, 2);
    infe += tileType->second;
    infe.append('\0');
    QByteArray iinf;
    put(iinf, 1, 2);
    iinf += box("infe", infe, 2);
    QByteArray pitm;
    put(pitm, 1, 2);
    const QByteArray head = bytes.mid(ftyp->begin, ftyp->end - ftyp->begin);
    const QByteArray hdlr = meta->hdlr.end > meta->hdlr.begin
        ? bytes.mid(meta->hdlr.begin, meta->hdlr.end - meta->hdlr.begin)
        : box("hdlr", QByteArray(4, '\0') + "pict" + QByteArray(13, '\0'), 0);
    // The meta box for a given place of the data. The iloc has 4-byte offsets and lengths, no
    // base, and one item with one extent.
    auto metaFor = [&](quint64 dataAt) {
        QByteArray iloc;
        put(iloc, 0x44, 1);
        put(iloc, 0, 1);
        put(iloc, 1, 2);
        put(iloc, 1, 2);
        put(iloc, 0, 2);
        put(iloc, 1, 2);
        put(iloc, dataAt, 4);
        put(iloc, quint64(data.size()), 4);
        return box("meta",
            hdlr + box("pitm", pitm, 0) + box("iinf", iinf, 0)
                + box("iprp", box("ipco", ipco) + box("ipma", ipma, 0)) + box("iloc", iloc, 0),
            0);
    };
    // The offset must be known before the box that holds it is written. It always takes 4 bytes,
    // so a trial with 0 has the final size; the 8 is the mdat header. With a head of 24 bytes and
    // a meta of 300, the data starts at 332.
    const quint64 dataAt = quint64(head.size() + metaFor(0).size() + 8);
    const QByteArray alone = head + metaFor(dataAt) + box("mdat", data);

    tile.image = heif_detail::decodePrimary(alone);
    if (tile.image.isNull())
        return std::nullopt;
    // The grid's tiles all have the size of the first; the last row and
    // column may reach past the picture's edge.
    tile.rect
        = QRect(QPoint(column * tile.image.width(), row * tile.image.height()), tile.image.size())
              .intersected(QRect(QPoint(0, 0), tile.storedSize));
    // Empty where the tile lies wholly beyond the output size.
    if (tile.rect.isEmpty())
        return std::nullopt;
    // Cuts off what reaches past the edge, so that the image and rect have the same size. A
    // 512-wide tile in column 4 starts at 2048; in a picture 2300 wide, 252 columns of it are
    // kept.
    tile.image = tile.image.copy(0, 0, tile.rect.width(), tile.rect.height());
    return tile;
}

} // namespace karumia::platform

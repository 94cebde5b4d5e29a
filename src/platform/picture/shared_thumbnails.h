// SPDX-License-Identifier: MIT
// The desktop's shared thumbnail cache, as the freedesktop thumbnail standard
// lays it out: PNG files under $XDG_CACHE_HOME/thumbnails/ (~/.cache/thumbnails/),
// one folder per size, each named by the MD5 of its picture's file URI and
// carrying that URI and the picture's modification time, so any program that
// follows the standard shows what another one made.
#pragma once

#include <cstdint>
#include <optional>

#include <QByteArray>
#include <QImage>
#include <QString>

namespace karumia::platform {

class SharedThumbnails {
public:
    // What a thumbnail is checked against: the picture file as it is now.
    struct Stamp {
        std::int64_t mtime = 0; // whole seconds
        std::int64_t size = 0;
        // Of the file's bytes, where they were read: the time in whole seconds
        // misses a file written again within its second, so this program's own
        // thumbnails also carry the bytes' digest (a key of its own).
        QByteArray digest {};
    };

    // The cache of this session's environment: off when KARUMIA_SHARED_THUMBNAILS
    // is 0 (or "off"), or when no cache folder can be named.
    static SharedThumbnails fromEnvironment();
    // The cache in root (its thumbnails/ folder); an empty root: no cache.
    explicit SharedThumbnails(const QString& root = {});

    bool enabled() const { return !m_root.isEmpty(); }
    const QString& root() const { return m_root; }

    // The size folder for a cell picture of side device pixels: the smallest
    // of normal (128), large (256), x-large (512) and xx-large (1024) that covers it.
    static QString folderFor(int side);
    static int sideOf(const QString& folder);
    // file:// and the absolute path, its bytes outside the path's safe ones percent-encoded.
    static QByteArray uriOf(const QString& absolutePath);
    // The picture file's stamp, or nullopt when it cannot be asked.
    static std::optional<Stamp> stampOf(const QString& path);

    // A path inside the cache itself: never looked up, never written.
    bool holds(const QString& path) const;
    // The thumbnail of the file for cells of side device pixels, when one is
    // there and trusted (its URI the file's, its time the file's, its length
    // the file's where it says one); null when none is, or it cannot be read.
    // originalSize: the picture's size as the thumbnail says it, where it does.
    QImage find(
        const QString& path, const Stamp& stamp, int side, QSize* originalSize = nullptr) const;
    // Whether this program found the file, unchanged since, not to be a picture it can load.
    bool failedBefore(const QString& path, const Stamp& stamp) const;

    // The same two looks before the file's bytes are there: what the cache
    // holds for the file by its time and length, with the digest of the bytes
    // it was made from where this program noted one, for the caller to
    // compare once the bytes are read.
    struct Found {
        QImage image; // null: the file could not be loaded before
        QSize original;
        QByteArray digest;
    };
    std::optional<Found> look(const QString& path, const Stamp& stamp, int side) const;
    // Writes the thumbnail of the file from its picture (scaled to the size
    // folder's side where larger): false when it cannot be written.
    bool write(const QString& path, const Stamp& stamp, QSize original, const QImage& picture,
        int side) const;
    // Notes that the file, as its stamp says, cannot be loaded.
    bool writeFailure(const QString& path, const Stamp& stamp) const;

private:
    QString m_root;
};

} // namespace karumia::platform

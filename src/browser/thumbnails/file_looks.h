// SPDX-License-Identifier: MIT
// The looks at the start of the files in sight at a folder change, before any
// file is read whole: a camera's thumbnail there goes into the file's cell at
// once, unchecked, until the file's own result comes.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include <QImage>
#include <QStringList>

#include "browser/thumbnails/compact_cell.h"
#include "browser/thumbnails/thumbnail_pipeline.h"

namespace karumia::browser {

// The looks at the start of the files in sight, and the cells they showed.
// A file's own read waits for its look: so its result never comes before the
// cell the look shows, and a file whose start never came is not read again
// (two reads hung on one file of a dead mount would hold the program's end).
class Looks {
public:
    Looks(const std::vector<int>& files, int count)
        : m_files(files)
        , m_shown(std::size_t(std::max(count, 0)))
        , m_state(std::size_t(std::max(count, 0)), State::None)
    {
        for (const int i : files)
            if (i >= 0 && i < count)
                m_state[std::size_t(i)] = State::Pending;
    }
    enum class State : char { None, Pending, Done, GivenUp };
    int file(int look) const
    {
        return look >= 0 && std::size_t(look) < m_files.size() ? m_files[std::size_t(look)] : -1;
    }
    // The look at file i has ended, showing cell (null: nothing to show).
    template <typename Show> void done(int i, std::optional<CompactCell> cell, Show&& showIt)
    {
        std::lock_guard lock(m_mutex);
        if (m_state[std::size_t(i)] != State::Pending)
            return;
        m_state[std::size_t(i)] = State::Done;
        ++(cell ? m_found : m_missed);
        if (cell) {
            m_shown[std::size_t(i)] = std::move(cell);
            showIt();
        }
        m_changed.notify_all();
    }
    // Whether the next look is worth its read: a folder whose first files
    // hold no camera thumbnails is read without looking first.
    bool worthLooking()
    {
        std::lock_guard lock(m_mutex);
        return m_found > 0 || m_missed < kMissesBeforeNoMore;
    }
    // The look at file (look number) k was given up: its read does not answer.
    void givenUp(int k)
    {
        const int i = file(k);
        if (i < 0)
            return;
        std::lock_guard lock(m_mutex);
        if (m_state[std::size_t(i)] == State::Pending)
            m_state[std::size_t(i)] = State::GivenUp;
        m_changed.notify_all();
    }
    // The file's own task begins: waits for its look to end (or for cancelled),
    // and takes the cell it showed, if it showed one. False: the look was
    // given up, and the file is not read.
    bool begin(int i, const std::function<bool()>& cancelled, std::optional<CompactCell>* shown)
    {
        std::unique_lock lock(m_mutex);
        while (m_state[std::size_t(i)] == State::Pending && !cancelled())
            m_changed.wait_for(lock, std::chrono::milliseconds(50));
        *shown = std::exchange(m_shown[std::size_t(i)], std::nullopt);
        return m_state[std::size_t(i)] != State::GivenUp;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<int> m_files;
    std::vector<std::optional<CompactCell>> m_shown;
    std::vector<State> m_state;
    static constexpr int kMissesBeforeNoMore = 3;
    int m_found = 0;
    int m_missed = 0;
};

// Look (task number task) at the start of file i, in its read turn.
void lookAtStart(int task, int i, const QStringList& paths, OrderedResults<FileChecksum>& sums,
    OrderedResults<CellResult>& cells, ReadTurns& turns, const FileReader& reader, Looks& looks,
    const QImage& tile);

} // namespace karumia::browser

// SPDX-License-Identifier: MIT
// Karumia_BGM: the slideshow's background music from an audio CD, an MP3 file
// or a WAV file. It owns no timer; the slideshow window drives CdPoll and
// Mp3Replay and reads CdReady after each poll.
#pragma once

namespace karumia::music {

// True while the CD device answers the track queries; set afresh by every CdPoll.
extern bool CdReady;

void CdOpen();
void CdPoll();
void CdStop();

void Mp3Play();
bool Mp3IsPlaying();
void Mp3Replay();
void Mp3Stop();

void WavPlay();
void WavStop();

} // namespace karumia::music

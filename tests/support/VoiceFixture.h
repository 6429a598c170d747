#pragma once

// Real WeChat voice files for tests, made at test time:
//
//   - SILK: speech-like PCM (a voiced tone whose pitch glides, in syllables with pauses)
//     encoded by the silk-wasm package on Node.js, the same codec the program's decoder uses;
//     the result starts as WeChat's files do, with one byte (0x02) before "#!SILK_V3";
//   - AMR-NB: WeChat keeps AMR voices without the "#!AMR\n" file header, as bare storage
//     frames. Debian's ffmpeg has no AMR encoder, so the frames are written by hand: each is
//     the header byte 0x3C (mode 12.2 kbit/s, quality bit set) and 31 payload bytes, 20 ms of
//     sound; the payload bits are pseudo-random, which any AMR decoder plays as noise.
//
//     std::string pcm = testkit::makeSpeechPcm(3000);                 // 3 s at 24 000 Hz
//     std::string silk = testkit::encodeWchatSilk(pcm, 24000, codecDir, error);
//     std::string amr = testkit::makeAmrNbFrames(250);                // 5 s

#include <string>

namespace testkit {

// Mono signed 16-bit little-endian PCM of `milliseconds` at `sampleRate`.
std::string makeSpeechPcm(unsigned milliseconds, unsigned sampleRate = 24000, unsigned seed = 0);

// `frames` AMR-NB 12.2 storage frames without the file header (20 ms each).
std::string makeAmrNbFrames(unsigned frames, unsigned seed = 0);

// The PCM encoded to SILK as WeChat stores it, by Node.js (found on PATH) with the silk-wasm
// package in `codecDir` (the package's own folder). Empty, with `error` set, when Node.js or the
// package is missing or the encoding fails.
std::string encodeWchatSilk(const std::string& pcm, unsigned sampleRate, const std::string& codecDir,
                            std::string& error);

} // namespace testkit

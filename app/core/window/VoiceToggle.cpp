#include "window/VoiceToggle.h"

VoiceAction voiceActionFor(const QString& address, const QString& playing, VoicePlayerState state) {
    if (!address.endsWith(QStringLiteral(".mp3"), Qt::CaseSensitive)) return VoiceAction::Ignore;
    if (address != playing) return VoiceAction::Switch;
    switch (state) {
    case VoicePlayerState::Paused: return VoiceAction::Play;
    case VoicePlayerState::Playing: return VoiceAction::Pause;
    case VoicePlayerState::Stopped: break;
    }
    return VoiceAction::Restart;
}

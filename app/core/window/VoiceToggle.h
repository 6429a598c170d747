#pragma once
// What a click on a voice link in a chat page does to the voice player.

#include <QString>

enum class VoicePlayerState { Stopped, Playing, Paused };

enum class VoiceAction {
    Ignore,      // not an ".mp3" address
    Play,        // the paused voice resumes
    Pause,       // the playing voice pauses
    Restart,     // the stopped voice is loaded afresh and plays from its start
    Switch,      // another voice: pause what plays, load the new address, remember it, play
};

// address: the clicked link's text; playing: the address last loaded.
VoiceAction voiceActionFor(const QString& address, const QString& playing, VoicePlayerState state);

#pragma once
// The PC's typed-key buffer, polled without waiting.
//
// Called by the screens and the match as they read a key (pollKey, in every frame and poll loop)
// and say whose keys are in force, and by the host as the key script's keys fall due and a
// device's keys come (host/state.h's typeRealKey); it calls the host back for the record, the
// players' keys and the pads through KEYBOARD_HOOKS.
#include <cstdint>
#include <span>
#include <string>

// A typed key as the keyboard buffer holds it: the character, or 0 and a scan-code letter for the
// cursor keys ("H" up, "P" down, "K" left, "M" right).
struct TypedKey {
    uint8_t character = 0;
    uint8_t scanCode = 0;
    bool operator==(const TypedKey&) const = default;
};

constexpr uint8_t KEY_BACKSPACE = 8;
constexpr uint8_t KEY_TAB = 9;
constexpr uint8_t KEY_ENTER = 13;
constexpr uint8_t KEY_ESC = 27;
constexpr int KEYBOARD_BUFFER_KEYS = 15;

inline TypedKey extendedKey(char scanLetter) {
    return TypedKey{0, static_cast<uint8_t>(scanLetter)};
}

// "" when no key waits, else the next typed key: one character, or a zero byte and the scan-code
// letter. Typed-ahead keys come one per call, in order. Never waits.
std::string pollKey();
// The clock tick at which the last pollKey looked at the buffer (before an empty poll's moment of
// idling, which may reach the next tick).
int64_t lastPollTick();

// Puts a key into the buffer as if typed now; dropped when the buffer already holds 15 keys. Every
// key is recorded here (--record): the key script's at their ticks, a test's directly, a device's
// through the host's typeRealKey, here or, when the game has polled in this tick already, at its
// next poll (machine/state.h's putKeyInBuffer).
void typeKey(TypedKey key);
int keysWaiting();

// Every character of the key converted to upper case, as the game compares keys.
std::string upperCaseKey(std::string key);

// A key of player 1 and the key of player 2 that does the same on the current screen.
struct PlayerKeyPair {
    TypedKey player1;
    TypedKey player2;
};
// The keys that are the two players' own from now on, pair by pair; none (an empty list) where a
// screen's keys belong to nobody in particular. In an online session a side's key of the other
// player's set is typed as its own player's key (the joiner's "W" as Up); elsewhere nothing
// changes. The host keeps them (KEYBOARD_HOOKS.playerKeys): the window and the page take the
// players' keys by their place on the keyboard while they are in force (playersKeysInForce).
void setPlayerKeys(std::span<const PlayerKeyPair> pairs);

// The keys of a one-player match are its player's own, though no other player's keys match them:
// in force for as long as this lives when `solo`.
void setSoloKeys(bool inForce);
class SoloKeysInForce {
  public:
    explicit SoloKeysInForce(bool solo) {
        if (solo) setSoloKeys(true);
    }
    ~SoloKeysInForce() { setSoloKeys(false); }
    SoloKeysInForce(const SoloKeysInForce&) = delete;
    SoloKeysInForce& operator=(const SoloKeysInForce&) = delete;
};

// The players' keys in force for as long as this lives, none again afterwards.
class PlayerKeysInForce {
  public:
    explicit PlayerKeysInForce(std::span<const PlayerKeyPair> pairs) { setPlayerKeys(pairs); }
    ~PlayerKeysInForce() { setPlayerKeys({}); }
    PlayerKeysInForce(const PlayerKeysInForce&) = delete;
    PlayerKeysInForce& operator=(const PlayerKeysInForce&) = delete;
};

// What the host does for the keyboard, so that the keyboard itself writes no file and reaches no
// network or device. The host defines the one table (machinehooks.cpp).
struct KeyboardHooks {
    // A key reaches the buffer at this tick: the record (--record) writes it, after the keys a
    // device put in the buffer before it, still unrecorded.
    void (*recordKey)(int64_t tick, TypedKey key);
    // The game polls the buffer: the keys a device put there since its last poll are recorded
    // now, at this tick.
    void (*polled)();
    // The game read this key from the buffer: what the pads type follows what the game is doing.
    void (*keyRead)(TypedKey key);
    // The players' keys in force from now on (setPlayerKeys), and whether a one-player match's are
    // (setSoloKeys).
    void (*playerKeys)(std::span<const PlayerKeyPair> pairs);
    void (*soloKeys)(bool inForce);
};
extern const KeyboardHooks KEYBOARD_HOOKS;

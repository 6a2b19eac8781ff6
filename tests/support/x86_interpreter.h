#pragma once
// A tiny interpreter of 16-bit real-mode 8086 code: just the instructions the game's two stored
// routines (blitTransparent and copyFrame) are made of, over a 1 MiB memory with segments. The
// tests run the decoded bytes on it and compare with the native routines. Any other instruction is
// a fault (X86Fault), so a change in the stored code cannot slip through half understood.
#include <array>
#include <cstdint>
#include <stdexcept>
#include <vector>

constexpr uint32_t X86_MEMORY_BYTES = 1u << 20;

// Register numbers as the instruction encoding gives them.
enum X86Register : int { AX, CX, DX, BX, SP, BP, SI, DI };
enum X86Segment : int { ES, CS, SS, DS };

struct X86Flags {
    bool zero = false;
    bool carry = false;
    bool sign = false;
    bool overflow = false;
    // Cleared, as the routines expect: rep movsw copies upward.
    bool direction = false;
};

struct X86Machine {
    std::array<uint16_t, 8> regs{};
    std::array<uint16_t, 4> segs{};
    uint16_t ip = 0;
    X86Flags flags;
    std::vector<uint8_t> memory = std::vector<uint8_t>(X86_MEMORY_BYTES, 0);
    uint64_t instructions = 0;
};

struct X86Fault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Segment x 16 + offset, wrapping at 1 MiB as on the 8086.
uint32_t linearAddress(uint16_t segment, uint16_t offset);
uint8_t readByte(const X86Machine& m, uint16_t segment, uint16_t offset);
void writeByte(X86Machine& m, uint16_t segment, uint16_t offset, uint8_t value);
// Little-endian; the second byte of a word at offset FFFFh is at offset 0 of the same segment.
uint16_t readWord(const X86Machine& m, uint16_t segment, uint16_t offset);
void writeWord(X86Machine& m, uint16_t segment, uint16_t offset, uint16_t value);
void pushWord(X86Machine& m, uint16_t value);

// Executes the instruction at CS:IP; throws X86Fault for one it does not know.
void stepInstruction(X86Machine& m);

// Pushes the arguments in the order given (the first is pushed first), then a far return
// address, and runs from code segment:offset until the routine returns there. Throws X86Fault if
// it has not returned after stepLimit instructions.
void farCall(X86Machine& m, uint16_t codeSegment, uint16_t codeOffset,
             const std::vector<uint16_t>& arguments, uint64_t stepLimit);

// The far address farCall returns to; code is never placed there.
constexpr uint16_t FAR_RETURN_SEGMENT = 0xF000;
constexpr uint16_t FAR_RETURN_OFFSET = 0xFFF0;

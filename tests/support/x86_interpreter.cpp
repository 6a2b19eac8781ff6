/*
 * Runs 16-bit code on an X86Machine one instruction at a time until a called routine returns.
 * farCall puts the arguments and a marker return address on the machine's stack, then repeats
 * stepInstruction until CS:IP equals that marker. Each step fetches an opcode and offers it to
 * four opcode groups in turn; a group that declines must leave the machine untouched, because the
 * next one carries on from the same IP. IP is the only read position in the code, so handlers must
 * fetch ModR/M byte, displacement and immediate in encoding order. A fault is thrown in
 * mid-instruction, with IP already moved on.
 */
#include "support/x86_interpreter.h"

#include <cstdio>
#include <string>

namespace {

// digits is a minimum width filled with zeros, so hex(0xA, 4) gives "000A"; a longer value is not
// cut.
std::string hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

std::string address(uint16_t segment, uint16_t offset) {
    return hex(segment, 4) + ":" + hex(offset, 4);
}

// Takes the offset of the opcode in at because IP has moved past it by the time a handler gives
// up. CS is read here, so a handler must call this before it changes CS.
[[noreturn]] void unknownInstruction(const X86Machine& m, uint16_t at, const std::string& what) {
    throw X86Fault("the interpreter does not know " + what + " at " + address(m.segs[CS], at));
}

// IP is 16 bits wide, so a fetch at offset FFFFh goes on at offset 0 of the same code segment.
uint8_t fetchByte(X86Machine& m) {
    return readByte(m, m.segs[CS], m.ip++);
}

uint16_t fetchWord(X86Machine& m) {
    // The low byte gets a statement of its own because C++ does not fix the order in which the two
    // sides of | are evaluated. The bytes 34 12 must give 1234h.
    const uint16_t low = fetchByte(m);
    return static_cast<uint16_t>(low | fetchByte(m) << 8);
}

// ---- operands ---------------------------------------------------------------------------------

// A register (by number) or a memory word or byte (by segment and offset).
struct Operand {
    bool isRegister = false;
    // The meaning depends on the width of the access: number 4 is SP for read16 and write16, but
    // AH for read8 and write8.
    int reg = 0;
    uint16_t segment = 0;
    uint16_t offset = 0;
};

// The result of decoding a ModR/M byte and the displacement that follows it.
struct ModRm {
    int reg = 0;  // the middle field: a register, a segment register or an operation
    Operand operand;
};

// The 16-bit addressing forms; those based on BP address the stack segment.
Operand memoryOperand(const X86Machine& m, int mod, int rm, uint16_t displacement) {
    // This form is a plain address without a base register. It must be caught before the table
    // lookup, where rm 6 stands for BP.
    if (mod == 0 && rm == 6) return {false, 0, m.segs[DS], displacement};
    static constexpr int BASE[8] = {BX, BX, BP, BP, SI, DI, BP, BX};
    // -1 marks the forms that have no index register.
    static constexpr int INDEX[8] = {SI, DI, SI, DI, -1, -1, -1, -1};
    // The sum is cut to 16 bits, so an address wraps inside its segment: BX = 0010h with
    // displacement FFFEh gives 000Eh.
    uint16_t offset = static_cast<uint16_t>(displacement + m.regs[BASE[rm]]);
    if (INDEX[rm] >= 0) offset = static_cast<uint16_t>(offset + m.regs[INDEX[rm]]);
    const bool stackBased = rm == 2 || rm == 3 || rm == 6;
    return {false, 0, m.segs[stackBased ? SS : DS], offset};
}

// Leaves IP just after the displacement, where an immediate would start. For example, 46 06 splits
// into mod 1, reg 0, rm 6 and a byte displacement of 6, which is the operand at SS:BP+6.
ModRm decodeModRm(X86Machine& m) {
    const uint8_t byte = fetchByte(m);
    const int mod = byte >> 6, reg = (byte >> 3) & 7, rm = byte & 7;
    if (mod == 3) return {reg, {true, rm, 0, 0}};
    uint16_t displacement = 0;
    // A byte displacement is signed: FEh becomes FFFEh, which moves the address back by 2 when
    // added.
    if (mod == 1)
        displacement = static_cast<uint16_t>(
            static_cast<int8_t>(fetchByte(m)));  // NOLINT(bugprone-signed-char-misuse): as the 8086
    if (mod == 2 || (mod == 0 && rm == 6)) displacement = fetchWord(m);
    return {reg, memoryOperand(m, mod, rm, displacement)};
}

// AL, CL, DL, BL are the low bytes of AX..BX; AH, CH, DH, BH their high bytes.
uint8_t reg8(const X86Machine& m, int r) {
    // Numbers 4 to 7 fold back onto AX, CX, DX and BX, so 4 (AH) reads the high byte of register
    // 0.
    const uint16_t word = m.regs[r & 3];
    return static_cast<uint8_t>(r < 4 ? word & 0xFF : word >> 8);
}

// Replaces one half of the word register and keeps the other, so writing AH leaves AL as it was.
void setReg8(X86Machine& m, int r, uint8_t value) {
    uint16_t& word = m.regs[r & 3];
    word = r < 4 ? static_cast<uint16_t>((word & 0xFF00) | value)
                 : static_cast<uint16_t>((word & 0x00FF) | value << 8);
}

uint16_t read16(const X86Machine& m, const Operand& o) {
    return o.isRegister ? m.regs[o.reg] : readWord(m, o.segment, o.offset);
}

void write16(X86Machine& m, const Operand& o, uint16_t value) {
    if (o.isRegister) {
        m.regs[o.reg] = value;
    } else {
        writeWord(m, o.segment, o.offset, value);
    }
}

uint8_t read8(const X86Machine& m, const Operand& o) {
    return o.isRegister ? reg8(m, o.reg) : readByte(m, o.segment, o.offset);
}

void write8(X86Machine& m, const Operand& o, uint8_t value) {
    if (o.isRegister) {
        setReg8(m, o.reg, value);
    } else {
        writeByte(m, o.segment, o.offset, value);
    }
}

// ---- arithmetic ---------------------------------------------------------------------------------

void setResultFlags(X86Machine& m, uint32_t result, uint32_t signBit) {
    // 2 * signBit - 1 is the mask for the whole operand: FFFFh for a sign bit of 8000h, FFh for
    // 80h.
    m.flags.zero = (result & (2 * signBit - 1)) == 0;
    m.flags.sign = (result & signBit) != 0;
}

uint16_t add16(X86Machine& m, uint16_t a, uint16_t b) {
    const uint32_t sum = uint32_t{a} + b;
    const auto result = static_cast<uint16_t>(sum);
    m.flags.carry = sum > 0xFFFF;
    // Signed overflow means both operands have the same sign and the result has the other. 7FFFh +
    // 1 = 8000h sets overflow but not carry; FFFFh + 1 = 0 sets carry but not overflow.
    m.flags.overflow = ((a ^ result) & (b ^ result) & 0x8000) != 0;
    setResultFlags(m, result, 0x8000);
    return result;
}

uint16_t subtract16(X86Machine& m, uint16_t a, uint16_t b) {
    const auto result = static_cast<uint16_t>(a - b);
    // Carry is the unsigned borrow: 0 - 1 gives FFFFh with carry set. Overflow needs operands of
    // different sign and a result whose sign differs from a's, as in 8000h - 1 = 7FFFh.
    m.flags.carry = a < b;
    m.flags.overflow = ((a ^ b) & (a ^ result) & 0x8000) != 0;
    setResultFlags(m, result, 0x8000);
    return result;
}

void compare8(X86Machine& m, uint8_t a, uint8_t b) {
    const auto result = static_cast<uint8_t>(a - b);
    m.flags.carry = a < b;
    m.flags.overflow = ((a ^ b) & (a ^ result) & 0x80) != 0;
    setResultFlags(m, result, 0x80);
}

// INC leaves the carry flag alone.
uint16_t increment16(X86Machine& m, uint16_t a) {
    // add16 overwrites carry, so it is saved and put back. FFFFh becomes 0 with zero set and carry
    // as before.
    const bool carry = m.flags.carry;
    const uint16_t result = add16(m, a, 1);
    m.flags.carry = carry;
    return result;
}

// The 8086 takes the whole of CL as the count; a count of 0 changes no flag.
uint16_t shift16(X86Machine& m, uint16_t value, unsigned count, bool left) {
    if (count == 0) return value;
    // Shifting one bit per pass leaves the last bit shifted out in carry: 8001h shifted left once
    // gives 0002h with carry set. Counts above 16 are well defined this way and end with 0 in both
    // value and carry.
    for (unsigned i = 0; i < count; ++i) {
        m.flags.carry = left ? (value & 0x8000) != 0 : (value & 1) != 0;
        value = static_cast<uint16_t>(left ? value << 1 : value >> 1);
    }
    setResultFlags(m, value, 0x8000);
    return value;
}

// ---- instruction groups ---------------------------------------------------------------------

// 83 /n: add, sub or cmp of a word and a sign-extended byte.
void executeImmediateGroup(X86Machine& m, uint16_t at) {
    const ModRm modrm = decodeModRm(m);
    // Fetched after decodeModRm because the immediate follows any displacement. In 83 C4 FE the
    // operand is SP and the byte becomes FFFEh, so SP drops by 2.
    const auto immediate = static_cast<uint16_t>(
        static_cast<int8_t>(fetchByte(m)));  // NOLINT(bugprone-signed-char-misuse): as the 8086
    const uint16_t value = read16(m, modrm.operand);
    switch (modrm.reg) {
        case 0:
            write16(m, modrm.operand, add16(m, value, immediate));
            return;
        case 5:
            write16(m, modrm.operand, subtract16(m, value, immediate));
            return;
        case 7:
            // A comparison is a subtraction whose result is dropped; only the flags change.
            subtract16(m, value, immediate);
            return;
        default:
            unknownInstruction(m, at, "83 /" + std::to_string(modrm.reg));
    }
}

// D3 /n: shifts of a word by CL.
void executeShiftGroup(X86Machine& m, uint16_t at) {
    const ModRm modrm = decodeModRm(m);
    if (modrm.reg != 4 && modrm.reg != 5) {
        unknownInstruction(m, at, "D3 /" + std::to_string(modrm.reg));
    }
    const uint16_t value = read16(m, modrm.operand);
    // As a byte register number, CX (1) names CL. Operation 4 shifts left and 5 shifts right,
    // filling with zeros.
    write16(m, modrm.operand, shift16(m, value, reg8(m, CX), modrm.reg == 4));
}

// 8E: mov into ES, SS or DS (loading CS this way is not an instruction).
void executeMoveToSegment(X86Machine& m, uint16_t at) {
    const ModRm modrm = decodeModRm(m);
    // The reg field can hold up to 7 but there are only four segment registers, so this check also
    // keeps the index below inside segs.
    if (modrm.reg == CS || modrm.reg > DS) {
        unknownInstruction(m, at, "8E with segment register " + std::to_string(modrm.reg));
    }
    m.segs[modrm.reg] = read16(m, modrm.operand);
}

// F3 A5: rep movsw, upward, from DS:SI to ES:DI.
void executeRepeatedMove(X86Machine& m, uint16_t at) {
    const uint8_t next = fetchByte(m);
    if (next != 0xA5) unknownInstruction(m, at, "F3 " + hex(next, 2));
    if (m.flags.direction) unknownInstruction(m, at, "rep movsw with the direction flag set");
    // CX is tested before each copy, so a count of 0 moves nothing. The whole repetition is one
    // step for farCall's limit, however many words it copies.
    for (; m.regs[CX] != 0; --m.regs[CX]) {
        writeWord(m, m.segs[ES], m.regs[DI], readWord(m, m.segs[DS], m.regs[SI]));
        m.regs[SI] = static_cast<uint16_t>(m.regs[SI] + 2);
        m.regs[DI] = static_cast<uint16_t>(m.regs[DI] + 2);
    }
}

uint16_t popWord(X86Machine& m) {
    const uint16_t value = readWord(m, m.segs[SS], m.regs[SP]);
    m.regs[SP] = static_cast<uint16_t>(m.regs[SP] + 2);
    return value;
}

// CA iw: far return, then drop iw bytes of arguments.
void executeFarReturn(X86Machine& m) {
    // The operand must be fetched before CS and IP are replaced, or it would be read from the
    // caller's code. The offset is popped first because it was pushed last.
    const uint16_t argumentBytes = fetchWord(m);
    m.ip = popWord(m);
    m.segs[CS] = popWord(m);
    m.regs[SP] = static_cast<uint16_t>(m.regs[SP] + argumentBytes);
}

void jumpShortIf(X86Machine& m, bool condition) {
    // The byte is fetched even when the jump is not taken, so that IP passes it. The distance
    // counts from the next instruction: 74 FE, when taken, jumps to itself.
    const auto displacement = static_cast<int8_t>(fetchByte(m));
    if (condition) m.ip = static_cast<uint16_t>(m.ip + displacement);
}

// The one-byte forms with a register number in the low three bits.
bool executeRegisterOpcode(X86Machine& m, uint8_t opcode) {
    const int r = opcode & 7;
    // The upper five bits choose the operation and the lower three the register: 43h is operation
    // 40h on register 3, BX.
    switch (opcode & 0xF8) {
        case 0x40:
            m.regs[r] = increment16(m, m.regs[r]);
            return true;
        case 0x50:
            pushWord(m, m.regs[r]);
            return true;
        case 0x58:
            m.regs[r] = popWord(m);
            return true;
        case 0xB0:
            setReg8(m, r, fetchByte(m));
            return true;
        case 0xB8:
            m.regs[r] = fetchWord(m);
            return true;
        default:
            return false;
    }
}

// add, sub and cmp with a register and a register or memory operand.
bool executeArithmeticOpcode(X86Machine& m, uint8_t opcode) {
    // The opcode is checked before decodeModRm, since fetching a byte and then returning false
    // would leave IP wrong for the next group.
    if (opcode != 0x01 && opcode != 0x2B && opcode != 0x39 && opcode != 0x3A) return false;
    const ModRm modrm = decodeModRm(m);
    const Operand reg{true, modrm.reg, 0, 0};
    switch (opcode) {
        case 0x01:
            write16(m, modrm.operand, add16(m, read16(m, modrm.operand), m.regs[modrm.reg]));
            break;
        case 0x2B:
            m.regs[modrm.reg] = subtract16(m, m.regs[modrm.reg], read16(m, modrm.operand));
            break;
        case 0x39:
            subtract16(m, read16(m, modrm.operand), m.regs[modrm.reg]);
            break;
        default:
            compare8(m, read8(m, reg), read8(m, modrm.operand));
            break;
    }
    return true;
}

// mov between a register and a register or memory operand, bytes and words.
bool executeMoveOpcode(X86Machine& m, uint8_t opcode) {
    if (opcode < 0x88 || opcode > 0x8B) return false;
    const ModRm modrm = decodeModRm(m);
    const Operand reg{true, modrm.reg, 0, 0};
    switch (opcode) {
        case 0x88:
            write8(m, modrm.operand, read8(m, reg));
            break;
        case 0x89:
            write16(m, modrm.operand, m.regs[modrm.reg]);
            break;
        case 0x8A:
            write8(m, reg, read8(m, modrm.operand));
            break;
        default:
            m.regs[modrm.reg] = read16(m, modrm.operand);
            break;
    }
    return true;
}

bool executeOtherOpcode(X86Machine& m, uint8_t opcode, uint16_t at) {
    switch (opcode) {
        case 0x06:
        case 0x0E:
        case 0x16:
        case 0x1E:
            // Bits 3 and 4 of these opcodes hold the segment number: 06h gives ES (0), 0Eh CS (1),
            // 16h SS (2) and 1Eh DS (3). The pops below use the same rule, without a form for CS.
            pushWord(m, m.segs[opcode >> 3]);
            return true;
        case 0x07:
        case 0x17:
        case 0x1F:
            m.segs[opcode >> 3] = popWord(m);
            return true;
        case 0x74:
            jumpShortIf(m, m.flags.zero);
            return true;
        case 0x75:
            jumpShortIf(m, !m.flags.zero);
            return true;
        case 0x83:
            executeImmediateGroup(m, at);
            return true;
        case 0x8E:
            executeMoveToSegment(m, at);
            return true;
        case 0xCA:
            executeFarReturn(m);
            return true;
        case 0xD3:
            executeShiftGroup(m, at);
            return true;
        case 0xF3:
            executeRepeatedMove(m, at);
            return true;
        default:
            return false;
    }
}

}  // namespace

uint32_t linearAddress(uint16_t segment, uint16_t offset) {
    // The mask works because the memory size is a power of two: FFFF:0010 adds up to 100000h and
    // becomes 0.
    return ((uint32_t{segment} << 4) + offset) & (X86_MEMORY_BYTES - 1);
}

uint8_t readByte(const X86Machine& m, uint16_t segment, uint16_t offset) {
    return m.memory[linearAddress(segment, offset)];
}

void writeByte(X86Machine& m, uint16_t segment, uint16_t offset, uint8_t value) {
    m.memory[linearAddress(segment, offset)] = value;
}

uint16_t readWord(const X86Machine& m, uint16_t segment, uint16_t offset) {
    const uint16_t low = readByte(m, segment, offset);
    return static_cast<uint16_t>(low | readByte(m, segment, static_cast<uint16_t>(offset + 1))
                                           << 8);
}

void writeWord(X86Machine& m, uint16_t segment, uint16_t offset, uint16_t value) {
    writeByte(m, segment, offset, static_cast<uint8_t>(value & 0xFF));
    writeByte(m, segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
}

// SP is lowered before the write, so it points at the last word pushed; popWord does the reverse.
void pushWord(X86Machine& m, uint16_t value) {
    m.regs[SP] = static_cast<uint16_t>(m.regs[SP] - 2);
    writeWord(m, m.segs[SS], m.regs[SP], value);
}

void stepInstruction(X86Machine& m) {
    const uint16_t at = m.ip;
    const uint8_t opcode = fetchByte(m);
    // The || chain stops at the first group that accepts the opcode. No opcode belongs to two
    // groups, so their order does not affect the result.
    const bool known = executeRegisterOpcode(m, opcode) || executeArithmeticOpcode(m, opcode) ||
                       executeMoveOpcode(m, opcode) || executeOtherOpcode(m, opcode, at);
    if (!known) unknownInstruction(m, at, "opcode " + hex(opcode, 2));
    ++m.instructions;
}

// SS:SP must already point at free stack space, and the routine finds every other register as the
// caller left it. On entry the return offset is at SS:SP, its segment at SP+2 and the last
// argument at SP+4.
void farCall(X86Machine& m, uint16_t codeSegment, uint16_t codeOffset,
             const std::vector<uint16_t>& arguments, uint64_t stepLimit) {
    for (uint16_t argument : arguments) pushWord(m, argument);
    pushWord(m, FAR_RETURN_SEGMENT);
    pushWord(m, FAR_RETURN_OFFSET);
    m.segs[CS] = codeSegment;
    m.ip = codeOffset;
    // The address is tested before each step, so nothing is ever executed at the marker address,
    // and a routine that returns after exactly stepLimit instructions still passes.
    for (uint64_t n = 0; m.segs[CS] != FAR_RETURN_SEGMENT || m.ip != FAR_RETURN_OFFSET; ++n) {
        if (n == stepLimit) {
            throw X86Fault("no return after " + std::to_string(stepLimit) + " instructions, at " +
                           address(m.segs[CS], m.ip));
        }
        stepInstruction(m);
    }
}

/* Field products, squares, sums and differences (gfp_multiply, gfp_square, gfp_add, gfp_subtract)
   with their fixed-width code: Montgomery products of 4, 6, 8 and 16 limbs, the folds for
   2^256 - c, 2^512 - c and 2^255 + c/2, modular addition and subtraction of 4, 6 and 8 limbs.
   Each is one inline body instantiated per width, so every loop is unrolled; none branches on an
   operand and the final corrections are masked selections. Other widths take the portable code. */
#include <string.h>

#include "module/crypto/gfp.h"
#include "module/crypto/gfp_fixed_body.h"
#include "module/crypto/vestra_api.h"
#include "pki/shacore/cpu_choice.h"

/* ---- MULX/ADX products (x86-64, chosen at run time) ------------------------------------------- */

#if defined(__x86_64__) && defined(__GNUC__)

#include <cpuid.h>

static int adx_available(void)
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0)
        return 0;
    return (b & (1u << 8)) != 0 && (b & (1u << 19)) != 0; /* BMI2, ADX */
}

/* r = x y mod 2^512 - c on MULX, ADCX and ADOX. buf holds x (limbs 0-7) and y (8-15), most
   significant limb first as the field keeps them, and c (32); limbs 16-31 are work space (least
   significant first); r receives the result, most significant limb first.
   Row i adds x_i y to the window t[i .. i + 8] of the product, kept in nine rotating
   registers: the low halves on the carry flag (ADCX), the high halves on the overflow flag (ADOX);
   ADX_FOLD reduces. */
#define ADX_STEP(y, lo, hi) "mulxq " y "(%%rsi), %%r14, %%r15\n\tadcxq %%r14, " lo "\n\tadoxq %%r15, " hi "\n\t"
#define ADX_ROW(x, y, d, a0, a1, a2, a3, a4, a5, a6, a7, a8)                                              \
    "movq " x "(%%rsi), %%rdx\n\txorq " a8 ", " a8 "\n\t" ADX_STEP(y d "0", a0, a1) ADX_STEP(y d "8", a1, a2)  \
        ADX_STEP(y d "16", a2, a3) ADX_STEP(y d "24", a3, a4) ADX_STEP(y d "32", a4, a5)                     \
            ADX_STEP(y d "40", a5, a6) ADX_STEP(y d "48", a6, a7) ADX_STEP(y d "56", a7, a8)                 \
                "adcq $0, " a8 "\n\t"
#define ADX_STORE(t, a) "movq " a ", " t "(%%rsi)\n\t"

/* r = z mod 2^512 - c for z = t_low + 2^512 t_high, t_low in rbx, rcx, rdi, r8-r12 (least significant
   first), t_high in buf[24 .. 31], c in buf[32]: c t_high onto t_low in one more row, the fold of its
   top word (two words, carry k), then c k, which cannot carry out, then M subtracted when z + c
   carries out (z + c - 2^512 = z - M), masked; r most significant limb first. */
#define ADX_FOLD                                                                                                     \
    ADX_ROW("256", "192", "+", "%%rbx", "%%rcx", "%%rdi", "%%r8", "%%r9", "%%r10", "%%r11", "%%r12", "%%r13")      \
    "mulxq %%r13, %%r14, %%r15\n\taddq %%r14, %%rbx\n\tadcq %%r15, %%rcx\n\t"                                        \
    "adcq $0, %%rdi\n\t" "adcq $0, %%r8\n\t" "adcq $0, %%r9\n\t" "adcq $0, %%r10\n\t" "adcq $0, %%r11\n\t"           \
    "adcq $0, %%r12\n\t"                                                                                             \
    "sbbq %%r15, %%r15\n\tandq %%rdx, %%r15\n\taddq %%r15, %%rbx\n\t"                                                \
    "adcq $0, %%rcx\n\t" "adcq $0, %%rdi\n\t" "adcq $0, %%r8\n\t" "adcq $0, %%r9\n\t" "adcq $0, %%r10\n\t"           \
    "adcq $0, %%r11\n\t" "adcq $0, %%r12\n\t"                                                                        \
    "movq %%rbx, %%r14\n\taddq %%rdx, %%r14\n\t"                                                                     \
    "movq %%rcx, %%r15\n\tadcq $0, %%r15\n\t" "movq %%rdi, %%r15\n\tadcq $0, %%r15\n\t"                              \
    "movq %%r8, %%r15\n\tadcq $0, %%r15\n\t" "movq %%r9, %%r15\n\tadcq $0, %%r15\n\t"                                \
    "movq %%r10, %%r15\n\tadcq $0, %%r15\n\t" "movq %%r11, %%r15\n\tadcq $0, %%r15\n\t"                              \
    "movq %%r12, %%r15\n\tadcq $0, %%r15\n\t"                                                                        \
    "sbbq %%r15, %%r15\n\tandq %%rdx, %%r15\n\taddq %%r15, %%rbx\n\t"                                                \
    "adcq $0, %%rcx\n\t" "adcq $0, %%rdi\n\t" "adcq $0, %%r8\n\t" "adcq $0, %%r9\n\t" "adcq $0, %%r10\n\t"           \
    "adcq $0, %%r11\n\t" "adcq $0, %%r12\n\t"                                                                        \
    "movq %%rbx, 56(%%rax)\n\t" "movq %%rcx, 48(%%rax)\n\t" "movq %%rdi, 40(%%rax)\n\t" "movq %%r8, 32(%%rax)\n\t"   \
    "movq %%r9, 24(%%rax)\n\t" "movq %%r10, 16(%%rax)\n\t" "movq %%r11, 8(%%rax)\n\t" "movq %%r12, 0(%%rax)\n\t"

static void kmc8_adx_body(uword_t* buf, uword_t* r)
{
    __asm__ volatile(
        "xorq %%rbx, %%rbx\n\t" "xorq %%rcx, %%rcx\n\t" "xorq %%rdi, %%rdi\n\t" "xorq %%r8, %%r8\n\t"
        "xorq %%r9, %%r9\n\t" "xorq %%r10, %%r10\n\t" "xorq %%r11, %%r11\n\t" "xorq %%r12, %%r12\n\t"
        ADX_ROW("56", "120", "-", "%%rbx", "%%rcx", "%%rdi", "%%r8", "%%r9", "%%r10", "%%r11", "%%r12", "%%r13")
            ADX_STORE("128", "%%rbx")
        ADX_ROW("48", "120", "-", "%%rcx", "%%rdi", "%%r8", "%%r9", "%%r10", "%%r11", "%%r12", "%%r13", "%%rbx")
            ADX_STORE("136", "%%rcx")
        ADX_ROW("40", "120", "-", "%%rdi", "%%r8", "%%r9", "%%r10", "%%r11", "%%r12", "%%r13", "%%rbx", "%%rcx")
            ADX_STORE("144", "%%rdi")
        ADX_ROW("32", "120", "-", "%%r8", "%%r9", "%%r10", "%%r11", "%%r12", "%%r13", "%%rbx", "%%rcx", "%%rdi")
            ADX_STORE("152", "%%r8")
        ADX_ROW("24", "120", "-", "%%r9", "%%r10", "%%r11", "%%r12", "%%r13", "%%rbx", "%%rcx", "%%rdi", "%%r8")
            ADX_STORE("160", "%%r9")
        ADX_ROW("16", "120", "-", "%%r10", "%%r11", "%%r12", "%%r13", "%%rbx", "%%rcx", "%%rdi", "%%r8", "%%r9")
            ADX_STORE("168", "%%r10")
        ADX_ROW("8", "120", "-", "%%r11", "%%r12", "%%r13", "%%rbx", "%%rcx", "%%rdi", "%%r8", "%%r9", "%%r10")
            ADX_STORE("176", "%%r11")
        ADX_ROW("0", "120", "-", "%%r12", "%%r13", "%%rbx", "%%rcx", "%%rdi", "%%r8", "%%r9", "%%r10", "%%r11")
            ADX_STORE("184", "%%r12")
        /* the high half to buf[24 .. 31], the low half into registers */
        "movq %%r13, 192(%%rsi)\n\t" "movq %%rbx, 200(%%rsi)\n\t" "movq %%rcx, 208(%%rsi)\n\t"
        "movq %%rdi, 216(%%rsi)\n\t" "movq %%r8, 224(%%rsi)\n\t" "movq %%r9, 232(%%rsi)\n\t"
        "movq %%r10, 240(%%rsi)\n\t" "movq %%r11, 248(%%rsi)\n\t"
        "movq 128(%%rsi), %%rbx\n\t" "movq 136(%%rsi), %%rcx\n\t" "movq 144(%%rsi), %%rdi\n\t"
        "movq 152(%%rsi), %%r8\n\t" "movq 160(%%rsi), %%r9\n\t" "movq 168(%%rsi), %%r10\n\t"
        "movq 176(%%rsi), %%r11\n\t" "movq 184(%%rsi), %%r12\n\t"
        ADX_FOLD
        :
        : "S"(buf), "a"(r)
        : "rbx", "rcx", "rdx", "rdi", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15", "cc", "memory");
}

/* r = x^2 mod 2^512 - c, buf as for kmc8_adx_body with x alone: the cross products once, in rows as
   the product's, then doubled with the squares added in one pass. */
static void kmc8_adx_square_body(uword_t* buf, uword_t* r)
{
    __asm__ volatile(
        "xorq %%rbx, %%rbx\n\t" "xorq %%rcx, %%rcx\n\t" "xorq %%rdi, %%rdi\n\t" "xorq %%r8, %%r8\n\t"
        "xorq %%r9, %%r9\n\t" "xorq %%r10, %%r10\n\t" "xorq %%r11, %%r11\n\t" "xorq %%r12, %%r12\n\t"
        /* the cross products x_i x_j, i < j: row i adds x_i x[i + 1 .. 7] to t[2i + 1 .. i + 8] */
        "movq 56(%%rsi), %%rdx\n\txorq %%r13, %%r13\n\t"
        ADX_STEP("48", "%%rcx", "%%rdi") ADX_STEP("40", "%%rdi", "%%r8") ADX_STEP("32", "%%r8", "%%r9")
        ADX_STEP("24", "%%r9", "%%r10") ADX_STEP("16", "%%r10", "%%r11") ADX_STEP("8", "%%r11", "%%r12")
        ADX_STEP("0", "%%r12", "%%r13")
        "adcq $0, %%r13\n\t" ADX_STORE("128", "%%rbx")
        "movq 48(%%rsi), %%rdx\n\txorq %%rbx, %%rbx\n\t"
        ADX_STEP("40", "%%r8", "%%r9") ADX_STEP("32", "%%r9", "%%r10") ADX_STEP("24", "%%r10", "%%r11")
        ADX_STEP("16", "%%r11", "%%r12") ADX_STEP("8", "%%r12", "%%r13") ADX_STEP("0", "%%r13", "%%rbx")
        "adcq $0, %%rbx\n\t" ADX_STORE("136", "%%rcx")
        "movq 40(%%rsi), %%rdx\n\txorq %%rcx, %%rcx\n\t"
        ADX_STEP("32", "%%r10", "%%r11") ADX_STEP("24", "%%r11", "%%r12") ADX_STEP("16", "%%r12", "%%r13")
        ADX_STEP("8", "%%r13", "%%rbx") ADX_STEP("0", "%%rbx", "%%rcx")
        "adcq $0, %%rcx\n\t" ADX_STORE("144", "%%rdi")
        "movq 32(%%rsi), %%rdx\n\txorq %%rdi, %%rdi\n\t"
        ADX_STEP("24", "%%r12", "%%r13") ADX_STEP("16", "%%r13", "%%rbx") ADX_STEP("8", "%%rbx", "%%rcx")
        ADX_STEP("0", "%%rcx", "%%rdi")
        "adcq $0, %%rdi\n\t" ADX_STORE("152", "%%r8")
        "movq 24(%%rsi), %%rdx\n\txorq %%r8, %%r8\n\t"
        ADX_STEP("16", "%%rbx", "%%rcx") ADX_STEP("8", "%%rcx", "%%rdi") ADX_STEP("0", "%%rdi", "%%r8")
        "adcq $0, %%r8\n\t" ADX_STORE("160", "%%r9")
        "movq 16(%%rsi), %%rdx\n\txorq %%r9, %%r9\n\t"
        ADX_STEP("8", "%%rdi", "%%r8") ADX_STEP("0", "%%r8", "%%r9")
        "adcq $0, %%r9\n\t" ADX_STORE("168", "%%r10")
        "movq 8(%%rsi), %%rdx\n\txorq %%r10, %%r10\n\t"
        ADX_STEP("0", "%%r9", "%%r10")
        "adcq $0, %%r10\n\t" ADX_STORE("176", "%%r11")
        /* t[7 .. 14] from the window, t[15] = 0 */
        ADX_STORE("184", "%%r12") ADX_STORE("192", "%%r13") ADX_STORE("200", "%%rbx") ADX_STORE("208", "%%rcx")
        ADX_STORE("216", "%%rdi") ADX_STORE("224", "%%r8") ADX_STORE("232", "%%r9") ADX_STORE("240", "%%r10")
        "movq $0, 248(%%rsi)\n\t"
        /* t = 2 t + the squares x_i^2: the doubling on the carry flag, the squares on the overflow flag;
           t_low into registers, t_high back to buf */
        "xorq %%r13, %%r13\n\t"
        "movq 56(%%rsi), %%rdx\n\tmulxq %%rdx, %%r14, %%r15\n\t"
        "movq 128(%%rsi), %%rbx\n\tadcxq %%rbx, %%rbx\n\tadoxq %%r14, %%rbx\n\t"
        "movq 136(%%rsi), %%rcx\n\tadcxq %%rcx, %%rcx\n\tadoxq %%r15, %%rcx\n\t"
        "movq 48(%%rsi), %%rdx\n\tmulxq %%rdx, %%r14, %%r15\n\t"
        "movq 144(%%rsi), %%rdi\n\tadcxq %%rdi, %%rdi\n\tadoxq %%r14, %%rdi\n\t"
        "movq 152(%%rsi), %%r8\n\tadcxq %%r8, %%r8\n\tadoxq %%r15, %%r8\n\t"
        "movq 40(%%rsi), %%rdx\n\tmulxq %%rdx, %%r14, %%r15\n\t"
        "movq 160(%%rsi), %%r9\n\tadcxq %%r9, %%r9\n\tadoxq %%r14, %%r9\n\t"
        "movq 168(%%rsi), %%r10\n\tadcxq %%r10, %%r10\n\tadoxq %%r15, %%r10\n\t"
        "movq 32(%%rsi), %%rdx\n\tmulxq %%rdx, %%r14, %%r15\n\t"
        "movq 176(%%rsi), %%r11\n\tadcxq %%r11, %%r11\n\tadoxq %%r14, %%r11\n\t"
        "movq 184(%%rsi), %%r12\n\tadcxq %%r12, %%r12\n\tadoxq %%r15, %%r12\n\t"
        "movq 24(%%rsi), %%rdx\n\tmulxq %%rdx, %%r14, %%r15\n\t"
        "movq 192(%%rsi), %%r13\n\tadcxq %%r13, %%r13\n\tadoxq %%r14, %%r13\n\tmovq %%r13, 192(%%rsi)\n\t"
        "movq 200(%%rsi), %%r13\n\tadcxq %%r13, %%r13\n\tadoxq %%r15, %%r13\n\tmovq %%r13, 200(%%rsi)\n\t"
        "movq 16(%%rsi), %%rdx\n\tmulxq %%rdx, %%r14, %%r15\n\t"
        "movq 208(%%rsi), %%r13\n\tadcxq %%r13, %%r13\n\tadoxq %%r14, %%r13\n\tmovq %%r13, 208(%%rsi)\n\t"
        "movq 216(%%rsi), %%r13\n\tadcxq %%r13, %%r13\n\tadoxq %%r15, %%r13\n\tmovq %%r13, 216(%%rsi)\n\t"
        "movq 8(%%rsi), %%rdx\n\tmulxq %%rdx, %%r14, %%r15\n\t"
        "movq 224(%%rsi), %%r13\n\tadcxq %%r13, %%r13\n\tadoxq %%r14, %%r13\n\tmovq %%r13, 224(%%rsi)\n\t"
        "movq 232(%%rsi), %%r13\n\tadcxq %%r13, %%r13\n\tadoxq %%r15, %%r13\n\tmovq %%r13, 232(%%rsi)\n\t"
        "movq 0(%%rsi), %%rdx\n\tmulxq %%rdx, %%r14, %%r15\n\t"
        "movq 240(%%rsi), %%r13\n\tadcxq %%r13, %%r13\n\tadoxq %%r14, %%r13\n\tmovq %%r13, 240(%%rsi)\n\t"
        "movq 248(%%rsi), %%r13\n\tadcxq %%r13, %%r13\n\tadoxq %%r15, %%r13\n\tmovq %%r13, 248(%%rsi)\n\t"
        ADX_FOLD
        :
        : "S"(buf), "a"(r)
        : "rbx", "rcx", "rdx", "rdi", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15", "cc", "memory");
}

#undef ADX_STEP
#undef ADX_ROW
#undef ADX_STORE
#undef ADX_FOLD

#else

static int adx_available(void)
{
    return 0;
}

static void kmc8_adx_body(uword_t* buf, uword_t* r)
{
    uword_t x[8], y[8];
    reversed(buf, 8, x);
    reversed(buf + 8, 8, y);
    product(x, y, 8, buf + 16);
    fold_kmc(buf + 16, buf[32], 8, r);
}

static void kmc8_adx_square_body(uword_t* buf, uword_t* r)
{
    uword_t x[8];
    reversed(buf, 8, x);
    square(x, 8, buf + 16);
    fold_kmc(buf + 16, buf[32], 8, r);
}

#endif

static cpu_choice adx = CPU_CHOICE_INIT(adx_available);

void gfp_adx_force_portable(int portable)
{
    cpu_choice_force_portable(&adx, portable);
}

int gfp_uses_adx(void)
{
    return cpu_choice_extensions(&adx);
}

/* r = a b and r = a^2 mod 2^512 - c on MULX/ADX. */
static void kmc8_adx(const gfp_ctx* ctx, const uword_t* a, const uword_t* b, uword_t* r)
{
    uword_t buf[33];
    memcpy(buf, a, 8 * sizeof(uword_t));
    memcpy(buf + 8, b, 8 * sizeof(uword_t));
    buf[32] = ctx->c;
    kmc8_adx_body(buf, r);
}

static void kmc8_adx_square(const gfp_ctx* ctx, const uword_t* a, uword_t* r)
{
    uword_t buf[33];
    memcpy(buf, a, 8 * sizeof(uword_t));
    buf[32] = ctx->c;
    kmc8_adx_square_body(buf, r);
}

void gfp_fixed_mont4(const gfp_ctx* ctx, const uword_t* a, const uword_t* b, uword_t* r)
{
    mont_mul(ctx->modulus, ctx->m_prime, a, b, 4, r);
}

void gfp_fixed_mont6(const gfp_ctx* ctx, const uword_t* a, const uword_t* b, uword_t* r)
{
    mont_mul(ctx->modulus, ctx->m_prime, a, b, 6, r);
}

void gfp_fixed_mont8(const gfp_ctx* ctx, const uword_t* a, const uword_t* b, uword_t* r)
{
    mont_mul(ctx->modulus, ctx->m_prime, a, b, 8, r);
}

void gfp_fixed_mont16(const gfp_ctx* ctx, const uword_t* a, const uword_t* b, uword_t* r)
{
    mont_mul(ctx->modulus, ctx->m_prime, a, b, 16, r);
}

void gfp_fixed_kmc4(const gfp_ctx* ctx, const uword_t* a, const uword_t* b, uword_t* r)
{
    kmc(ctx, a, b, 4, r);
}

void gfp_fixed_kmc8(const gfp_ctx* ctx, const uword_t* a, const uword_t* b, uword_t* r)
{
    if (cpu_choice_extensions(&adx))
        kmc8_adx(ctx, a, b, r);
    else
        kmc(ctx, a, b, 8, r);
}

void gfp_fixed_reduce_kmc8(const gfp_ctx* ctx, const uword_t* t, uword_t* r)
{
    uword_t w[16];
    reversed(t, 16, w);
    fold_kmc(w, ctx->c, 8, r);
}

void gfp_fixed_add(const gfp_ctx* ctx, const uword_t* a, const uword_t* b, uword_t* r)
{
    fixed_add(ctx, a, b, r);
}

void gfp_fixed_subtract(const gfp_ctx* ctx, const uword_t* a, const uword_t* b, uword_t* r)
{
    fixed_subtract(ctx, a, b, r);
}

void gfp_fixed_kpc4(const gfp_ctx* ctx, const uword_t* a, const uword_t* b, uword_t* r)
{
    kpc4(ctx, a, b, r);
}

void gfp_fixed_square(const gfp_ctx* ctx, const uword_t* a, uword_t* r)
{
    if (ctx->kind == GFP_KIND_2N_MINUS_C && ctx->n == 8 && cpu_choice_extensions(&adx))
        kmc8_adx_square(ctx, a, r);
    else
        fixed_square(ctx, a, r);
}

/* The general calls: fixed-width bodies inlined where the context has them. */
static int montgomery_full_width(const gfp_ctx* ctx)
{
    return ctx->kind == GFP_KIND_MONTGOMERY && ctx->modulus[0] != 0;
}

void gfp_multiply(const gfp_ctx* ctx, const uword_t* a, const uword_t* b, uword_t* r)
{
    uword_t t[2 * GFP_MAX_LIMBS];
    const int n = ctx->n;
    const int form = gfp_form_of(ctx);
    if (form != GFP_FORM_PORTABLE) {
#define MULTIPLY(F) form_multiply(F, ctx, a, b, r)
        GFP_FORM_SWITCH(form, MULTIPLY)
#undef MULTIPLY
    } else if (n == 16 && montgomery_full_width(ctx)) {
        mont_mul(ctx->modulus, ctx->m_prime, a, b, 16, r);
    } else if (n == 4) {
        gfp_mult_classic256x256(a, b, t);
        gfp_reduce(ctx, t, r);
    } else if (n == 16) {
        gfp_mult_classic1024x1024(a, b, t);
        gfp_reduce(ctx, t, r);
    } else {
        int_multiply(a, b, n, t);
        gfp_reduce(ctx, t, r);
    }
}

void gfp_square(const gfp_ctx* ctx, const uword_t* a, uword_t* r)
{
    uword_t t[2 * GFP_MAX_LIMBS];
    const int n = ctx->n;
    const int form = gfp_form_of(ctx);
    if (form != GFP_FORM_PORTABLE) {
#define SQUARE(F) form_square(F, ctx, a, r)
        GFP_FORM_SWITCH(form, SQUARE)
#undef SQUARE
    } else if (gfp_fixed_path(ctx)) {
        fixed_square(ctx, a, r);
    } else if (n == 4) {
        gfp_multiply(ctx, a, a, r);
    } else if (n == 16) {
        gfp_square_1024x1024(a, t);
        gfp_reduce(ctx, t, r);
    } else {
        int_square(a, n, t);
        gfp_reduce(ctx, t, r);
    }
}

void gfp_add(const gfp_ctx* ctx, const uword_t* a, const uword_t* b, uword_t* r)
{
    const int n = ctx->n;
    if (n == 4 || n == 6 || n == 8) {
        fixed_add(ctx, a, b, r);
        return;
    }
    uword_t carry = int_add(a, b, n, r);
    if (carry != 0 || int_compare(r, ctx->modulus, n) >= 0)
        int_subtract(r, ctx->modulus, n, r);
}

void gfp_subtract(const gfp_ctx* ctx, const uword_t* a, const uword_t* b, uword_t* r)
{
    const int n = ctx->n;
    if (n == 4 || n == 6 || n == 8) {
        fixed_subtract(ctx, a, b, r);
        return;
    }
    if (int_subtract(a, b, n, r) != 0)
        int_add(r, ctx->modulus, n, r);
}

int gfp_form_of(const gfp_ctx* ctx)
{
    const int n = ctx->n;
    if (ctx->kind == GFP_KIND_2N_MINUS_C)
        return n == 4 ? GFP_FORM_KMC4 : n == 8 ? GFP_FORM_KMC8 : GFP_FORM_PORTABLE;
    if (ctx->kind == GFP_KIND_2N1_PLUS_C)
        return n == 4 ? GFP_FORM_KPC4 : GFP_FORM_PORTABLE;
    if (!montgomery_full_width(ctx))
        return GFP_FORM_PORTABLE;
    switch (n) {
    case 4:
        return int_equals(ctx->modulus, GFP_P256_MODULUS, 4) ? GFP_FORM_P256 : GFP_FORM_MONT4;
    case 6:
        return GFP_FORM_MONT6;
    case 8:
        return GFP_FORM_MONT8;
    default:
        return GFP_FORM_PORTABLE;
    }
}

int gfp_fixed_path(const gfp_ctx* ctx)
{
    const int n = ctx->n;
    if (ctx->kind == GFP_KIND_2N_MINUS_C)
        return n == 4 || n == 8;
    if (ctx->kind == GFP_KIND_2N1_PLUS_C)
        return n == 4;
    return ctx->kind == GFP_KIND_MONTGOMERY && (n == 4 || n == 6 || n == 8 || n == 16) && ctx->modulus[0] != 0;
}

/* x^e by 4-bit fixed windows: 15 products for the table, one per non-zero nibble. */
FIXED_INLINE void power_windows(int form, const gfp_ctx* ctx, const uword_t* x, const uword_t* e, uword_t* r)
{
    const int n = ctx->n;
    uword_t powers[16][GFP_MAX_LIMBS];
    uword_t acc[GFP_MAX_LIMBS];
    for (int i = 0; i < n; ++i)
        powers[0][i] = GFP_ONE(ctx)[i];
    for (int i = 1; i < 16; ++i)
        form_multiply(form, ctx, powers[i - 1], x, powers[i]);
    for (int i = 0; i < n; ++i)
        acc[i] = powers[0][i];
    for (int i = 16 * n - 1; i >= 0; --i) {
        for (int s = 0; s < 4; ++s)
            form_square(form, ctx, acc, acc);
        const int nibble = (int)((e[n - 1 - i / 16] >> (4 * (i % 16))) & 15u);
        if (nibble != 0)
            form_multiply(form, ctx, acc, powers[nibble], acc);
    }
    for (int i = 0; i < n; ++i)
        r[i] = acc[i];
    secure_set(powers, 0, sizeof(powers));
    secure_set(acc, 0, sizeof(acc));
}

/* x^e where e opens with a run of `run` ones below its top bit `top` included: x^(2^run - 1) by
   the chain t_2k = t_k^(2^k) t_k, t_(k+1) = t_k^2 x over the bits of run, then bit by bit. */
FIXED_INLINE void power_run(int form, const gfp_ctx* ctx, const uword_t* x, const uword_t* e, int top, int run,
                             uword_t* r)
{
    const int n = ctx->n;
    uword_t acc[GFP_MAX_LIMBS], t[GFP_MAX_LIMBS];
    for (int i = 0; i < n; ++i)
        acc[i] = x[i];
    int k = 1;
    for (int b = uword_t_bit_len((uword_t)run) - 2; b >= 0; --b) {
        for (int i = 0; i < n; ++i)
            t[i] = acc[i];
        for (int s = 0; s < k; ++s)
            form_square(form, ctx, acc, acc);
        form_multiply(form, ctx, acc, t, acc);
        k *= 2;
        if ((run >> b) & 1) {
            form_square(form, ctx, acc, acc);
            form_multiply(form, ctx, acc, x, acc);
            ++k;
        }
    }
    for (int i = top - run; i >= 0; --i) {
        form_square(form, ctx, acc, acc);
        if (int_get_bit(e, n, i))
            form_multiply(form, ctx, acc, x, acc);
    }
    for (int i = 0; i < n; ++i)
        r[i] = acc[i];
    secure_set(acc, 0, sizeof(acc));
    secure_set(t, 0, sizeof(t));
}

void gfp_power_public(const gfp_ctx* ctx, const uword_t* x, const uword_t* e, uword_t* r)
{
    const int n = ctx->n;
    const int top = int_bit_len(e, n) - 1;
    int run = 0;
    while (run <= top && int_get_bit(e, n, top - run))
        ++run;
    /* products of each way: a long leading run of ones (the inverses modulo 2^k - c) is cheaper
       as a chain */
    int chain = uword_t_bit_len((uword_t)(run > 0 ? run : 1)) - 1, windows = 15;
    for (int i = top - run; i >= 0; --i)
        chain += int_get_bit(e, n, i);
    for (int i = 0; i < 16 * n; ++i)
        windows += ((e[n - 1 - i / 16] >> (4 * (i % 16))) & 15u) != 0;
    for (int b = 0; b < 31; ++b)
        chain += (run >> b) & 1;
    const int form = gfp_form_of(ctx);
#define POWER_RUN(F) power_run(F, ctx, x, e, top, run, r)
#define POWER_WINDOWS(F) power_windows(F, ctx, x, e, r)
    if (run > 0 && chain < windows) {
        GFP_FORM_SWITCH(form, POWER_RUN)
    } else {
        GFP_FORM_SWITCH(form, POWER_WINDOWS)
    }
#undef POWER_RUN
#undef POWER_WINDOWS
}

void gfp_fixed_invert(const gfp_ctx* ctx, const uword_t* a, uword_t* r)
{
    uword_t e[GFP_MAX_LIMBS] = {0}, two[GFP_MAX_LIMBS] = {0};
    two[ctx->n - 1] = 2;
    int_subtract(ctx->modulus, two, ctx->n, e);
    gfp_power_public(ctx, a, e, r);
}

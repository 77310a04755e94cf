/* The C boundary between the Rust bridge crate (vorn-macros) and the C++ core.
 *
 * Rules:
 * - Every buffer is a pointer plus a length. Input buffers belong to the caller and are read only
 *   during the call. The output buffer is allocated by the core and must be handed back, once,
 *   to vorn_macros_free.
 * - Booleans are uint8_t. All integers in the token format are little-endian.
 * - No C++ exception and no Rust panic crosses this boundary: every entry point catches
 *   everything; a broken invariant comes back as VORN_STATUS_BUG with its message.
 *
 * Token format (a stream is a sequence of tokens closed by an end tag):
 *   0x00 END
 *   0x01 GROUP   delimiter:u8 (0 paren, 1 brace, 2 bracket, 3 none), span:u32, open:u32,
 *                close:u32, then the group's stream (tokens up to its END)
 *   0x02 IDENT   raw:u8, span:u32, len:u32, len bytes of UTF-8 (without `r#`)
 *   0x03 PUNCT   char:u8 (ASCII), spacing:u8 (0 alone, 1 joint), span:u32
 *   0x04 LITERAL span:u32, len:u32, len bytes of UTF-8 source text
 *   0x05 SOURCE  len:u32, len bytes of UTF-8 Rust source: a run of tokens that all carry the
 *                call-site span (output only; the bridge parses it as one token stream)
 * Spans are ids into a table that the bridge keeps for the duration of one call: 0 is the call
 * site, 1 the mixed site, input tokens are numbered from 2 in the order they are written (for a
 * group: its span, then open, then close). Output tokens use the same ids; the bridge sets a
 * group's whole span only. An output group encoded exactly as an input group was (same ids, same
 * contents) becomes that input group itself, so the compiler keeps what it knows of it.
 */
#ifndef VORN_MACROS_FFI_H
#define VORN_MACROS_FFI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  VORN_MACRO_EXPAND_QUERY = 0,   /* input a: the macro input */
  VORN_MACRO_DERIVE_ENCODE = 1,  /* input a: the item */
  VORN_MACRO_DERIVE_DECODE = 2,
  VORN_MACRO_DERIVE_TYPE = 3,
  VORN_MACRO_DERIVE_FROM_ROW = 4,
  VORN_MACRO_TEST = 5            /* input a: the attribute arguments, input b: the item */
};

enum {
  VORN_STATUS_OK = 0,  /* output: one token stream */
  VORN_STATUS_BUG = 1  /* output: UTF-8 message for a panic */
};

typedef struct vorn_buffer {
  uint8_t* ptr;
  size_t len;
} vorn_buffer;

/* Expands one macro call. Input b is ignored (may be null, length 0) unless the macro takes two
 * streams. Returns a VORN_STATUS_* value; *out is always set. */
__attribute__((visibility("default"))) uint8_t vorn_macros_expand(uint32_t macro, const uint8_t* a,
                                                                  size_t a_len, const uint8_t* b,
                                                                  size_t b_len, vorn_buffer* out);

/* Releases an output buffer of vorn_macros_expand. */
__attribute__((visibility("default"))) void vorn_macros_free(vorn_buffer buffer);

#ifdef __cplusplus
}
#endif

#endif /* VORN_MACROS_FFI_H */

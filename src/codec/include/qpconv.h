#ifndef QPCONV_H
#define QPCONV_H

/* qpconv: Quoted-Printable (RFC 2045) encoding and decoding, in one call or streamed.

   The library's version is major.minor.patch, the shared library libqpconv.so.MAJOR. Within a
   major version a program built against an earlier release runs with a later one unchanged: a
   minor release only adds (functions, options in the reserved room below, kernels); a patch
   release changes nothing that a program sees but faults mended. What would break a program
   built against 1.x (a call or a type changed or taken away, an output that differs for the
   same options) comes only with 2.0 and libqpconv.so.2. The default outputs of the codecs
   are the same in every release. */

#include <stddef.h>
#include <stdint.h>

#include "qpconv/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum { QPCONV_CRLF = 0, QPCONV_LF = 1 } qpconv_line_end;

/* What the calls return: QPCONV_OK, or one of the errors, all below zero. */
typedef enum {
  QPCONV_OK = 0,
  QPCONV_E_OPTIONS = -1, /* an option out of range: nothing was done */
  QPCONV_E_ROOM = -2,    /* the output does not fit in the room given */
  QPCONV_E_MEMORY = -3   /* no memory for a codec */
} qpconv_status;

/* Room for later options, at the end of each options struct: a later 1.x release gives the
   reserved words meanings one by one, from the first, each new option declared in a union with
   the word it takes, so the struct keeps its size and layout. An option's zero (0, NULL) is
   always this release's behaviour, and the calls refuse a struct whose reserved words are not
   all zero with QPCONV_E_OPTIONS: a program that fills its options with *_options_init() (or
   zeroes them whole) and then sets the fields it knows gets the same output from every later
   1.x library, and a newer program's option that an older library cannot honour is refused,
   never ignored. */
#define QPCONV_RESERVED_OPTIONS 8

typedef struct qpconv_encode_options {
  int binary;               /* CR and LF are data (=0D, =0A); ends with a soft line break */
  int compact;              /* spaces and tabs literal where they may be */
  int width;                /* 4..76; anything else is QPCONV_E_OPTIONS */
  const char* escape;       /* printable characters escaped too, NUL-terminated, or NULL */
  qpconv_line_end line_end; /* after each encoded line */
  /* Non-zero: no soft line break inside a well-formed UTF-8 sequence; the line breaks before it */
  int utf8;
  void* reserved[QPCONV_RESERVED_OPTIONS]; /* zero: see QPCONV_RESERVED_OPTIONS */
} qpconv_encode_options;

/* What a strict decoder reports, at the offset of the fault's first byte. */
typedef enum {
  QPCONV_BAD_ESCAPE,     /* '=' followed neither by two hexadecimal digits nor by the line end */
  QPCONV_LOWERCASE_HEX,  /* an escape with a lowercase hexadecimal digit */
  QPCONV_BAD_BYTE,       /* not printable ASCII, space or tab: 8-bit, control, a CR not before LF */
  QPCONV_TRAILING_BLANK, /* white space at the end of a line */
  QPCONV_LONG_LINE       /* a line longer than 76 characters (at its 77th) */
} qpconv_fault;

typedef struct qpconv_decode_options {
  qpconv_line_end line_end; /* for each hard line break */
  /* Non-NULL: strict, the output unchanged, each fault of the input told to it with `context`,
     its offset counted from 0 in the input as fed. */
  void (*on_fault)(void* context, uint64_t offset, qpconv_fault fault);
  void* context;
  /* Non-zero (the default): a last line that the input leaves without an LF is ended all the
     same; 0: it stays without a line end, as the input has it. */
  int end_last_line;
  void* reserved[QPCONV_RESERVED_OPTIONS]; /* zero: see QPCONV_RESERVED_OPTIONS */
} qpconv_decode_options;

/* The defaults, which give the form of `qpconv -e` and `qpconv -d`: for encoding, width 76, CR LF
   line ends, blanks escaped, nothing else escaped; for decoding, LF line ends, not strict, a last
   line without LF ended all the same. */
QPCONV_API void qpconv_encode_options_init(qpconv_encode_options* options);
QPCONV_API void qpconv_decode_options_init(qpconv_decode_options* options);

/* Wherever a call takes options, NULL stands for the defaults. */

/* The largest output for n bytes of input with these options (never too small, at most a few
   percent over the worst case); 0 for options out of range. */
QPCONV_API size_t qpconv_encoded_max_length(size_t n, const qpconv_encode_options* options);
QPCONV_API size_t qpconv_decoded_max_length(size_t n, const qpconv_decode_options* options);

/* One call for a whole input. *out_len holds out's size on entry and the bytes written on return.
   An output of the largest length above always fits; one that does not fit is QPCONV_E_ROOM,
   *out_len 0, and out holds nothing promised. */
QPCONV_API int qpconv_encode(const char* in, size_t n, char* out, size_t* out_len,
                             const qpconv_encode_options* options);
QPCONV_API int qpconv_decode(const char* in, size_t n, char* out, size_t* out_len,
                             const qpconv_decode_options* options);

/* Streaming: the output is the same however the input is split. A codec is made with its options
   (NULL on failure, *status saying why where status is not NULL), fed blocks of input, and
   finished once all its input is fed; reset makes it fresh again for another input. A feed with
   too little room is not an error: it takes what fits and says how much (*read bytes of input
   taken, *written bytes of output put), and it takes some whenever room is at least
   QPCONV_MIN_ROOM. A finish needs QPCONV_MIN_ROOM bytes of room, else it is QPCONV_E_ROOM with
   nothing written, and may be called again with more. Codecs are independent of each other: one
   per thread at a time. */
#define QPCONV_MIN_ROOM 16

typedef struct qpconv_encoder qpconv_encoder;
typedef struct qpconv_decoder qpconv_decoder;

QPCONV_API qpconv_encoder* qpconv_encoder_new(const qpconv_encode_options* options, int* status);
QPCONV_API int qpconv_encoder_feed(qpconv_encoder* e, const char* in, size_t n, size_t* read,
                                   char* out, size_t room, size_t* written);
QPCONV_API int qpconv_encoder_finish(qpconv_encoder* e, char* out, size_t room, size_t* written);
QPCONV_API void qpconv_encoder_reset(qpconv_encoder* e);
QPCONV_API void qpconv_encoder_free(qpconv_encoder* e);

/* Encoding a long input in parts at once (on several threads): skip moves an encoder on over n
   bytes of input as feeding them would, writing nothing, so that what it encodes next goes on
   from there; it only works out where the soft line breaks fall, several times faster than
   encoding (but with utf8, where it encodes and throws the output away). copy makes `to` go on from
   where `from` has got to: its options, kernel and state become those of `from`, nothing allocated.
   So one encoder skips part after part, and before each part is skipped a copy of it is made to
   encode that part (any number of them at once, each on its own thread): one after another, their
   outputs are what one encoder fed it all writes. */
QPCONV_API void qpconv_encoder_skip(qpconv_encoder* e, const char* in, size_t n);
QPCONV_API void qpconv_encoder_copy(qpconv_encoder* to, const qpconv_encoder* from);

/* The skips themselves at once: plan_skip works out what a skip over n bytes does to an encoder
   in any state, from the bytes and the encoder's options alone (e is read, not changed), into a
   plan, a handle made by skip_plan_new (NULL without memory) and planned into again and again;
   skip_planned then moves an encoder of the same options on over those bytes in a few steps. So
   the plans of the parts are made at once, each on its own thread, and one encoder then skips the
   parts in turn by their plans. With utf8, whose skip encodes, plan_skip is QPCONV_E_OPTIONS and
   the plan is left as it was. */
typedef struct qpconv_skip_plan qpconv_skip_plan;
QPCONV_API qpconv_skip_plan* qpconv_skip_plan_new(void);
QPCONV_API int qpconv_encoder_plan_skip(const qpconv_encoder* e, const char* in, size_t n,
                                        qpconv_skip_plan* plan);
QPCONV_API void qpconv_encoder_skip_planned(qpconv_encoder* e, const qpconv_skip_plan* plan);
QPCONV_API void qpconv_skip_plan_free(qpconv_skip_plan* plan);

QPCONV_API qpconv_decoder* qpconv_decoder_new(const qpconv_decode_options* options, int* status);
QPCONV_API int qpconv_decoder_feed(qpconv_decoder* d, const char* in, size_t n, size_t* read,
                                   char* out, size_t room, size_t* written);
QPCONV_API int qpconv_decoder_finish(qpconv_decoder* d, char* out, size_t room, size_t* written);
QPCONV_API void qpconv_decoder_reset(qpconv_decoder* d);
QPCONV_API void qpconv_decoder_free(qpconv_decoder* d);

/* Decoding in parts at once, as encoding: skip moves a decoder on over n bytes of input as feeding
   them would, writing nothing and telling no fault of them (a strict decoder still searches them,
   so that the faults told after are those, at the offsets, that one decoder fed it all tells); it
   looks only at the white space that ends them and the bytes before it, where not strict. copy
   makes `to` go on from where `from` has got to, with the options, kernel, state and fault
   function of `from`, nothing allocated. */
QPCONV_API void qpconv_decoder_skip(qpconv_decoder* d, const char* in, size_t n);
QPCONV_API void qpconv_decoder_copy(qpconv_decoder* to, const qpconv_decoder* from);

/* The kernel each direction runs in this process (decoding non-zero: the decoder's): "plain",
   "SSSE3", "AVX2", "AVX-512", "NEON". The fastest this processor runs, unless the environment's
   QPCONV_PATH names another that it runs, in any case ("avx2", "AVX-512", "plain"). */
QPCONV_API const char* qpconv_kernel(int decoding);
/* "1.2.0" */
QPCONV_API const char* qpconv_version(void);
/* A status in words. */
QPCONV_API const char* qpconv_strerror(int status);

#ifdef __cplusplus
}
#endif

#endif

/* Encodes standard input to standard output in one call, or with -d decodes it; the options
   are qpconv's: -b, -c, --width=N, --escape=CHARS, --lf, --crlf, and --strict, which tells each
   fault's offset on standard error. Built with pkg-config:

     cc -std=c99 -o oneshot oneshot.c $(pkg-config --cflags --libs qpconv)
     cc -std=c99 -static -o oneshot oneshot.c $(pkg-config --cflags --static --libs qpconv) */

#include <qpconv.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void tell_fault(void* context, uint64_t offset, qpconv_fault fault) {
  (void)context;
  fprintf(stderr, "oneshot: fault %d at offset %llu\n", (int)fault, (unsigned long long)offset);
}

/* All of standard input, in a buffer that grows as it fills; NULL if memory runs out. */
static char* read_all(size_t* size) {
  size_t room = 1 << 16;
  char* data = malloc(room);
  *size = 0;
  while (data != NULL) {
    *size += fread(data + *size, 1, room - *size, stdin);
    if (*size < room) return data;
    char* grown = realloc(data, room *= 2);
    if (grown == NULL) free(data);
    data = grown;
  }
  return NULL;
}

int main(int argc, char** argv) {
  qpconv_encode_options encoding;
  qpconv_decode_options decoding;
  qpconv_encode_options_init(&encoding);
  qpconv_decode_options_init(&decoding);
  int decode = 0;
  for (int k = 1; k < argc; ++k) {
    const char* option = argv[k];
    if (strcmp(option, "-d") == 0) {
      decode = 1;
    } else if (strcmp(option, "-b") == 0) {
      encoding.binary = 1;
    } else if (strcmp(option, "-c") == 0) {
      encoding.compact = 1;
    } else if (strncmp(option, "--width=", 8) == 0) {
      encoding.width = atoi(option + 8);
    } else if (strncmp(option, "--escape=", 9) == 0) {
      encoding.escape = option + 9;
    } else if (strcmp(option, "--lf") == 0 || strcmp(option, "--crlf") == 0) {
      encoding.line_end = decoding.line_end = option[2] == 'l' ? QPCONV_LF : QPCONV_CRLF;
    } else if (strcmp(option, "--strict") == 0) {
      decoding.on_fault = tell_fault;
    } else {
      fprintf(stderr, "oneshot: unknown option %s\n", option);
      return 2;
    }
  }

  size_t size = 0;
  char* in = read_all(&size);
  size_t out_len = in == NULL ? 0
                   : decode   ? qpconv_decoded_max_length(size, &decoding)
                              : qpconv_encoded_max_length(size, &encoding);
  char* out = malloc(out_len > 0 ? out_len : 1);
  int status = QPCONV_E_MEMORY;
  if (in != NULL && out != NULL) {
    status = decode ? qpconv_decode(in, size, out, &out_len, &decoding)
                    : qpconv_encode(in, size, out, &out_len, &encoding);
  }
  if (status == QPCONV_OK && fwrite(out, 1, out_len, stdout) != out_len) status = QPCONV_E_ROOM;
  free(in);
  free(out);
  if (status != QPCONV_OK) {
    fprintf(stderr, "oneshot: %s\n", qpconv_strerror(status));
    return 1;
  }
  return 0;
}

#ifndef QPCONV_EXPORT_H
#define QPCONV_EXPORT_H

/* Marks what the library exports: it is built with every other symbol hidden, so that its
   internals never meet a program's own names. */
#if defined(__GNUC__) || defined(__clang__)
#define QPCONV_API __attribute__((visibility("default")))
#else
#define QPCONV_API
#endif

#endif

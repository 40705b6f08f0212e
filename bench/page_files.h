/* The embedded page files, for C callers (bench/bare_webview.c). */
#ifndef BRV_BENCH_PAGE_FILES_H
#define BRV_BENCH_PAGE_FILES_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct bench_file {
  char* body; /* plain bytes, NUL-terminated copy */
  size_t size;
  char* mime;
  char* csp; /* NULL unless a page document */
};

/* 1 and `out` filled (free with bench_page_file_free) when `path` resolves to
 * a file, else 0. */
int bench_page_file(const char* path, struct bench_file* out);
void bench_page_file_free(struct bench_file* f);

#ifdef __cplusplus
}
#endif

#endif

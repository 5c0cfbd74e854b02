/* The native reference for the rendering benchmarks: the C reference
 * implementation of GitHub-flavoured Markdown, parsing a file and writing
 * HTML (what renderMarkdown does) or writing Markdown back (what toMarkdown
 * does, from HTML), in process, so no process start is counted.
 *
 *   cmark_ref html|commonmark ROUNDS FILE  ->  median milliseconds on stdout
 */
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static int by_value(const void *a, const void *b) {
  double x = *(const double *)a, y = *(const double *)b;
  return (x > y) - (x < y);
}

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s html|commonmark ROUNDS FILE\n", argv[0]);
    return 2;
  }
  int to_html = strcmp(argv[1], "html") == 0;
  int rounds = atoi(argv[2]);
  if (rounds < 1) rounds = 1;
  FILE *f = fopen(argv[3], "rb");
  if (!f) {
    perror(argv[3]);
    return 1;
  }
  fseek(f, 0, SEEK_END);
  long size = ftell(f);
  fseek(f, 0, SEEK_SET);
  char *text = malloc(size + 1);
  if (!text || fread(text, 1, size, f) != (size_t)size) {
    fprintf(stderr, "cannot read %s\n", argv[3]);
    return 1;
  }
  fclose(f);

  cmark_gfm_core_extensions_ensure_registered();
  const char *names[] = {"table", "strikethrough", "autolink", "tagfilter", "tasklist"};
  double *times = malloc(sizeof(double) * rounds);
  size_t out_bytes = 0;
  for (int r = 0; r < rounds; r++) {
    double start = now_ms();
    cmark_parser *parser = cmark_parser_new(CMARK_OPT_DEFAULT);
    for (size_t i = 0; i < sizeof names / sizeof *names; i++) {
      cmark_syntax_extension *ext = cmark_find_syntax_extension(names[i]);
      if (ext) cmark_parser_attach_syntax_extension(parser, ext);
    }
    cmark_parser_feed(parser, text, size);
    cmark_node *doc = cmark_parser_finish(parser);
    char *out = to_html ? cmark_render_html(doc, CMARK_OPT_DEFAULT, cmark_parser_get_syntax_extensions(parser))
                        : cmark_render_commonmark(doc, CMARK_OPT_DEFAULT, 0);
    out_bytes = strlen(out);
    free(out);
    cmark_node_free(doc);
    cmark_parser_free(parser);
    times[r] = now_ms() - start;
  }
  qsort(times, rounds, sizeof *times, by_value);
  printf("%.3f %zu\n", times[rounds / 2], out_bytes);
  return 0;
}

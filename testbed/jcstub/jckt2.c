/* Stand-in of the JaCarta helper library: the core only keeps it loaded and calls nothing in it. */
static const int jckt2_loaded = 1;

int jckt2_marker(void);

__attribute__((visibility("default"))) int jckt2_marker(void)
{
    return jckt2_loaded;
}

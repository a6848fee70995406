// SPDX-License-Identifier: MIT
/* The bare walk: libxml2's text reader over a file, reading each node's type, name and value and
 * nothing else. The yardstick the whole runs are measured against.
 *   bench_bare_walk FILE
 * Prints the number of nodes read. */
#include <libxml/xmlreader.h>
#include <stdio.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    /* XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOBLANKS | XML_PARSE_NOCDATA */
    xmlTextReaderPtr reader = xmlReaderForFile(argv[1], NULL, 16736);
    if (!reader) {
        fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    unsigned long nodes = 0, bytes = 0;
    int rc;
    while ((rc = xmlTextReaderRead(reader)) == 1) {
        const int type = xmlTextReaderNodeType(reader);
        const xmlChar* name = xmlTextReaderConstName(reader);
        const xmlChar* value = xmlTextReaderConstValue(reader);
        /* Touch what was read so that nothing is optimised away. */
        bytes += (unsigned long)type + (name ? name[0] : 0) + (value ? value[0] : 0);
        ++nodes;
    }
    xmlFreeTextReader(reader);
    xmlCleanupParser();
    if (rc < 0) {
        fprintf(stderr, "%s is not well-formed\n", argv[1]);
        return 1;
    }
    printf("%lu nodes (%lu)\n", nodes, bytes);
    return 0;
}

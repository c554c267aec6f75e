#include "cli/Usage.h"

#include <cstdio>

void printUsage(const char* programName)
{
    std::printf("spinrip v1.0 alpha.\n"
                "\n"
                "Usage: %s [options] input_file [input_file [...]]\n"
                "\n"
                "Options:\n"
                "  -i fmt       input format (kvt, adf, raw, mfm)\n"
                "  -o fmt       output format (udi, adf, img)\n"
                "  -O filename  output image file name\n"
                "  -T tracks    load only specified tracks (ex.: 0,40-79)\n"
                "  -S sides     load only specified sides (0, 1 or 'both' (default))\n"
                "  -h           show this help\n"
                "  -r n         use revolution n (1 - default, 0 - all revolutions if possible)\n"
                "  -w n         set bit window time, sec (0.000002 for DD, 0.000001 for HD)\n"
                "  -f n         force sample rate, Hz\n",
                programName);
}

void printLongUsage()
{
    std::printf("\n"
                "Long options:\n"
                "  --best-revolution  use, per track side, the revolution with the most good sectors\n"
                "  --merge            also mend bad sectors from other revolutions that read them well\n"
                "  --report FILE      write a JSON report of the conversion ('-' for standard output),\n"
                "                     or an HTML page of it when FILE ends in .html\n"
                "  --pll[=P,F,B]      decode with an adaptive clock (phase gain, period gain, band)\n"
                "  --auto-window      measure the bit window of every track side from its flux\n"
                "  --quiet            print only errors on standard error (the summary stays)\n"
                "  --scan             print a map of the disk and the format it is; no image is written\n"
                "  --help             show this help with the long options\n"
                "  --version          show the name and version\n"
                "Output formats for -o also: trd, dsk, hfe, hfe3, scp, imd, ssd, dsd, atr, auto\n"
                "  (TR-DOS, extended DSK, HFE, HFE version 3, SuperCard Pro with every revolution,\n"
                "  IMD, BBC Micro DFS of one side or both, Atari 8-bit, and the image the disk\n"
                "  suits, as --scan names it)\n"
                "Input formats for -i also: hfe (HFE image), img, trd, dsk, udi, imd (sector images);\n"
                "             raw is KryoFlux streams, mfm HxC MFM images\n"
                "Recognised without -i: KVT, SuperCard Pro, KryoFlux stream, HxC MFM, HFE, DSK, UDI and IMD\n"
                "             files; IMG and TRD images by their extension (.img, .ima, .trd)\n"
                "Without -w: every side at its disk's data rate, as an image states it or the flux\n"
                "            shows it; KVT dumps at 0.000002\n"
                "Amiga disks: -o adf writes their sectors; -i adf reads an ADF image as flux,\n"
                "             recognised without -i when it starts with a DOS boot block\n");
}

void printVersion() { std::printf("spinrip %s\n", SPINRIP_VERSION); }

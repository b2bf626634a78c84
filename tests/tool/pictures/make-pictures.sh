#!/usr/bin/env bash
# Writes the picture fixtures: one small black-and-white logo (21 x 7, so that rows end inside a
# byte) in every file format a logo arrives in, as netpbm writes them, and grey variants that
# must be refused. Needs netpbm. Run from this folder; commit the outputs.
set -euo pipefail

# The logo, 1 = black. Its first and last columns and rows hold black, so a shifted or clipped
# reading shows.
cat >logo.pbm.txt <<'PBM'
P1
21 7
1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1
0 1 1 0 0 1 1 1 0 0 1 0 1 0 0 1 1 1 0 0 0
0 1 0 1 0 1 0 0 0 1 0 0 1 0 0 1 0 0 1 0 1
0 1 1 0 0 1 1 0 0 1 1 1 1 0 0 1 1 1 0 0 1
0 1 0 1 0 1 0 0 0 0 0 0 1 0 0 1 0 0 1 0 1
0 1 1 0 0 1 1 1 0 0 0 0 1 0 0 1 1 1 0 0 0
1 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1 1
PBM
pnmtopnm <logo.pbm.txt >p4.pbm                    # raw
pnmtoplainpnm <p4.pbm >p1-packed.pbm              # netpbm's plain writer: no separators
cp logo.pbm.txt p1-spaced.pbm
# Comments wherever the format allows them, CR LF line ends, a tab.
printf 'P1# made by hand\r\n# a whole comment line\r\n21#width\r\n\t7 # height\r\n' >p1-comments.pbm
tail -n +3 logo.pbm.txt | tr -d ' ' | sed 's/^\(.\{10\}\)/\1 # half a row\n/' >>p1-comments.pbm
printf 'P4\n# before the size\n21 7#comment ending the height\n' >p4-comment.pbm
tail -c +$(( $(head -c 20 p4.pbm | grep -abo '7' | head -n1 | cut -d: -f1) + 3 )) p4.pbm >>p4-comment.pbm
pnmtopng <p4.pbm >mono.png
pamtotiff -g4 <p4.pbm >g4.tif
pamtotiff -lzw <p4.pbm >lzw.tif
pamtotiff -none <p4.pbm >none.tif
ppmtobmp -bpp=1 <p4.pbm >mono.bmp 2>/dev/null
pamtogif <p4.pbm >mono.gif 2>/dev/null
pbmtoxbm <p4.pbm >mono.xbm
# The same logo with one grey pixel, in PNG and TIFF: refused.
{ echo P2; echo 21 7; echo 255; tail -n +3 logo.pbm.txt | sed 's/1/0/g; s/\b0\b/255/g'; } |
  sed '4s/ 255/ 128/' >grey.pgm
pnmtopng <grey.pgm >grey.png
pamtotiff -lzw <grey.pgm >grey.tif
rm -f logo.pbm.txt grey.pgm
ls -l

# The generated inputs the comparison scripts give the host programs (sourced by
# compare-libraries.sh and compare-hosts.sh): a fixed-seed noise picture, a two-page PostScript
# document, and the code of a PPD choice as a queue sends it ahead of the document.

# Plain PPM noise from a fixed-seed generator: every pixel a different colour.
write_noise_ppm() {  # file
    awk 'BEGIN { srand(20261231); w = 640; h = 360; print "P3", w, h, 255;
                 for (i = 0; i < w * h; ++i) printf "%d %d %d\n", int(rand() * 256), int(rand() * 256), int(rand() * 256) }' >"$1"
}

write_page_ps() {  # file
    cat >"$1" <<'EOF_PS'
%!PS
/page { /n exch def
  0 0 0 1 setcmykcolor 0 0 288 4 rectfill
  0 1 7 { /i exch def
    i 8 div 0 0 0 setcmykcolor 10 i 24 mul add n 6 mul add 20 20 80 rectfill
    0 i 8 div 0 0 setcmykcolor 10 i 24 mul add 110 20 40 rectfill
    0 0 i 8 div 0 setcmykcolor 10 i 24 mul add 160 20 40 rectfill
    0.2 0.6 i 8 div 0.1 setcmykcolor 210 i 6 mul add 20 4 180 rectfill } for
  1 0.3 0 0 setrgbcolor /Helvetica findfont 14 scalefont setfont 20 200 moveto (Page) show
  n 4 string cvs show
  0.5 setgray 3 setlinewidth 230 30 moveto 280 190 lineto stroke showpage } def
1 page 2 page
EOF_PS
}

ppd_choice() {  # ppd option choice
    awk -v key="*$2 $3" 'index($0, key) == 1 && substr($0, length(key) + 1, 1) ~ /[\/:]/ {
        start = index($0, "\""); rest = substr($0, start + 1); print substr(rest, 1, index(rest, "\"") - 1); exit }' "$1"
}

#!/usr/bin/env bash
# A private CUPS scheduler with one PDF queue, for the printing tests.
#
#   cups-test-env.sh start DIR QUEUE   starts a scheduler on DIR/cups.sock and adds
#                                      QUEUE (CUPS-PDF, writing its PDFs to DIR/out);
#                                      prints CUPS_SERVER=DIR/cups.sock
#   cups-test-env.sh stop DIR QUEUE    stops it and removes what start left behind
#
# The queue converts PDF for CUPS-PDF with pdftocairo, which keeps the text of
# embedded fonts readable in the result (Ghostscript's conversion does not).
# The scheduler listens on its own socket only, so it runs beside any system
# scheduler and beside other test runs. Needs root (the PDF backend does) and
# the packages cups and printer-driver-cups-pdf.
set -euo pipefail

cmd=${1:-}
dir=${2:-}
queue=${3:-}
if [[ -z $cmd || -z $dir || -z $queue ]]; then
  echo "usage: $0 start|stop DIR QUEUE" >&2
  exit 2
fi
if [[ ! $queue =~ ^[A-Za-z0-9_]+$ ]]; then
  echo "queue name must be letters, digits and _: $queue" >&2
  exit 2
fi
# CUPS-PDF reads the configuration of a queue whose device is cups-pdf:/QUEUE
# from here (a path fixed when it was built); stop removes it again.
pdfconf=/etc/cups/cups-pdf-$queue.conf

stop() {
  if [[ -f $dir/run/cupsd.pid ]]; then
    pid=$(cat "$dir/run/cupsd.pid")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    rm -f "$dir/run/cupsd.pid"
  fi
  rm -f "$pdfconf"
}

if [[ $cmd == stop ]]; then
  stop
  exit 0
fi
[[ $cmd == start ]] || { echo "unknown command: $cmd" >&2; exit 2; }

[[ $(id -u) == 0 ]] || { echo "the CUPS-PDF backend needs root; running as $(id -un)" >&2; exit 1; }
for f in /usr/sbin/cupsd /usr/sbin/lpadmin /usr/lib/cups/backend/cups-pdf /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd; do
  [[ -e $f ]] || { echo "missing $f: install cups and printer-driver-cups-pdf (scripts/install-deps.sh)" >&2; exit 1; }
done

mkdir -p "$dir"/{etc/ppd,spool/tmp,cache,run,log,out}
chmod 0755 "$dir" "$dir/out"
chmod 1777 "$dir/spool/tmp"
sock=$dir/cups.sock

cat >"$dir/etc/cupsd.conf" <<EOF
Listen $sock
Browsing Off
WebInterface No
LogLevel warn
MaxLogSize 0
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF
cat >"$dir/etc/cups-files.conf" <<EOF
ServerRoot $dir/etc
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/run
ErrorLog $dir/log/error_log
AccessLog $dir/log/access_log
PageLog $dir/log/page_log
ServerBin /usr/lib/cups
DataDir /usr/share/cups
User lp
Group lp
SystemGroup root
FileDevice No
EOF

cat >"$pdfconf" <<EOF
Out $dir/out
AnonDirName $dir/out
Spool $dir/spool/cups-pdf
Label 1
Grp root
EOF
if ! out=$(/usr/sbin/cupsd -t -c "$dir/etc/cupsd.conf" -s "$dir/etc/cups-files.conf" 2>&1); then
  echo "cupsd refuses its configuration: $out" >&2
  rm -f "$pdfconf"
  exit 1
fi
# In the foreground of its own session, so that its process id is ours to stop.
setsid /usr/sbin/cupsd -f -c "$dir/etc/cupsd.conf" -s "$dir/etc/cups-files.conf" \
  </dev/null >"$dir/log/start_log" 2>&1 &
echo $! >"$dir/run/cupsd.pid"
for _ in $(seq 100); do [[ -S $sock ]] && break; sleep 0.1; done
if [[ ! -S $sock ]]; then
  echo "cupsd did not open $sock: $(cat "$dir/log/error_log" "$dir/log/start_log" 2>/dev/null)" >&2
  stop
  exit 1
fi
if ! out=$(/usr/sbin/lpadmin -h "$sock" -p "$queue" -E -v "cups-pdf:/$queue" \
    -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd -o printer-is-shared=false \
    -o pdftops-renderer-default=pdftocairo 2>&1); then
  echo "lpadmin could not add $queue: $out" >&2
  stop
  exit 1
fi
/usr/sbin/lpadmin -h "$sock" -d "$queue" >/dev/null 2>&1 || true
echo "CUPS_SERVER=$sock"

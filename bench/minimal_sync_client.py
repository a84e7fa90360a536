#!/usr/bin/env python3
"""The least a client can do for one sync call, as a yardstick for ours.

Each call opens its own TLS connection (resuming the previous TLS session,
as ours does), logs in, and sends exactly the commands of one sync step:
SELECT, UID SEARCH of the window, SELECT again, and UID FETCH of the same
items, for windows of 100 UIDs from the newest down to UID 1. It parses
nothing beyond what imaplib parses and stores nothing.

usage: minimal_sync_client.py HOST PORT USER PASSWORD
prints one line: calls=N headers=N seconds=S headers_per_s=R
(the CA is taken from SSL_CERT_FILE, which the test services set)

With --step after the arguments it makes one call per line read from its
input instead, and answers each with "headers=N seconds=S done=0|1", so
that another program can interleave its own calls with these one by one.
"""
import imaplib
import re
import socket
import ssl
import sys
import time

FETCH_ITEMS = "(UID FLAGS RFC822.SIZE BODY.PEEK[HEADER.FIELDS (SUBJECT FROM DATE MESSAGE-ID REFERENCES IN-REPLY-TO)])"
BATCH = 100


class ResumingIMAP(imaplib.IMAP4_SSL):
    """IMAP over TLS that offers the last TLS session of the run."""

    last_session = None

    def _create_socket(self, timeout):
        sock = socket.create_connection((self.host, self.port), timeout)
        wrapped = self.ssl_context.wrap_socket(sock, server_hostname=self.host, session=ResumingIMAP.last_session)
        return wrapped

    def remember_session(self):
        ResumingIMAP.last_session = self.sock.session


def one_call(host, port, user, password, context, high):
    imap = ResumingIMAP(host, port, ssl_context=context)
    try:
        imap.login(user, password)
        status, data = imap.select('"INBOX"')
        if status != "OK":
            raise RuntimeError("SELECT failed")
        if high is None:
            uid_next = int(re.search(rb"UIDNEXT (\d+)", b" ".join(imap.untagged_responses.get("OK", []))).group(1))
            high = uid_next - 1
        start = max(1, high - BATCH + 1)
        status, _ = imap.uid("SEARCH", "UID", f"{start}:{high}")
        if status != "OK":
            raise RuntimeError("SEARCH failed")
        imap.select('"INBOX"')
        status, items = imap.uid("FETCH", f"{start}:{high}", FETCH_ITEMS)
        if status != "OK":
            raise RuntimeError("FETCH failed")
        fetched = sum(1 for item in items if isinstance(item, tuple))
        imap.remember_session()
        return start - 1, fetched
    finally:
        # Dropped without LOGOUT, as ours is.
        imap.shutdown()


def step_by_line(host, port, user, password, context):
    high = None
    for _ in sys.stdin:
        started = time.monotonic()
        high, fetched = one_call(host, port, user, password, context, high)
        seconds = time.monotonic() - started
        print(f"headers={fetched} seconds={seconds:.6f} done={1 if high <= 0 else 0}", flush=True)
        if high <= 0:
            return


def main():
    host, port, user, password = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    context = ssl.create_default_context()
    if sys.argv[5:] == ["--step"]:
        step_by_line(host, port, user, password, context)
        return
    calls = headers = 0
    high = None
    started = time.monotonic()
    while high is None or high > 0:
        high, fetched = one_call(host, port, user, password, context, high)
        calls += 1
        headers += fetched
    seconds = time.monotonic() - started
    print(f"calls={calls} headers={headers} seconds={seconds:.3f} headers_per_s={headers / seconds:.1f}")


if __name__ == "__main__":
    main()

"""How the host answers the page's calls of __rkfsCall, and the protocol's own refusals."""

import base64

import pytest

from headless import BUILD, file_url, pocket_layout, win

pytestmark = pytest.mark.webview


def test_arguments_are_checked_and_decoded(tmp_path, start):
    session = start(pocket_layout(tmp_path))
    session.until("navigate")
    session.send({"call": []})
    session.call({"op": "root"}, {"op": "root"})
    session.call(5)
    session.call("root")
    session.call(None)
    session.call({"op": "root", "extra": [1, {"x": None}]})
    assert session.reply(1)["error"] == "function arguments mismatch"
    assert session.reply(2)["error"] == "function arguments mismatch"
    # Any other argument than an object or null: the decoder's own text.
    for n, kind in ((3, "number"), (4, "string")):
        assert session.reply(n)["error"] == \
            f"[json.exception.type_error.302] type must be object, but is {kind}"
    # null reaches Handle as an empty request: no op at all.
    assert session.reply(5)["error"] == "Error: unknown operation "
    assert session.reply(6)["value"]["path"] == win(tmp_path / "Reelkeep")
    session.close()


def test_answers_arrive_in_call_order(tmp_path, start):
    session = start(pocket_layout(tmp_path))
    session.until("navigate")
    # All lines at once, so the calls queue up behind each other.
    ops = ["root" if i % 3 == 0 else f"op{i}" for i in range(30)]
    session.send_line(b"".join(b'{"call":[{"op":"%s"}]}\n' % op.encode() for op in ops)[:-1])
    for n, op in enumerate(ops, start=1):
        ev = session.reply(n)
        if op == "root":
            assert ev["value"]["url"] == file_url(tmp_path / "Reelkeep") + "/"
        else:
            assert ev["error"] == f"Error: unknown operation {op}"
    session.close()


def test_calls_sent_before_the_page_opens_are_answered_in_order(tmp_path, start):
    session = start(pocket_layout(tmp_path))
    # Sent as the program starts: they wait, one behind the other, until the page is open.
    session.send_line(b'{"call":[{"op":"nope"}]}\n{"call":[{"op":"root"}]}')
    session.until("navigate")
    assert session.reply(1)["error"] == "Error: unknown operation nope"
    assert session.reply(2)["value"]["path"] == win(tmp_path / "Reelkeep")
    session.close()


def test_a_close_and_the_end_of_input_sent_as_the_program_starts_end_it(tmp_path, start):
    session = start(pocket_layout(tmp_path))
    session.send({"close": True})
    session.process.stdin.close()
    session.until("navigate")
    session.finish()


def test_lines_outside_the_protocol_are_refused_and_ignored(tmp_path, start):
    session = start(pocket_layout(tmp_path))
    session.until("navigate")
    for line in [b"not json", b"[1]", b'{"answer":"retry"}', b'{"close":false}',
                 b'{"call":[],"op":"root"}', b'{"call":["\xff"]}']:
        session.send_line(line)
        ev = session.expect("protocolError")
        assert isinstance(ev["text"], str) and ev["text"]
    # Calls are numbered by the call lines alone; a carriage return before the feed is fine.
    session.send_line(b'{"call":[{"op":"root"}]}\r')
    assert session.reply(1)["value"]["edition"] == "pocket"
    session.close()


# The headless host serving a function that throws: the WebView2 host's calls are tested alike
# in its unit tests.
@pytest.mark.headless_only
def test_a_call_that_throws_is_answered_with_an_error_and_the_next_call_runs(start):
    session = start(BUILD / "e2e" / "e2e_throwing_page.exe")
    session.expect("created")
    session.expect("bind", name="__rkfsCall")
    for op in ["throw", "after", "throw other", "after", "throw later", "after"]:
        session.call({"op": op})
    assert session.reply(1)["error"] == "Error: the call broke"
    assert session.reply(2)["value"] == {"op": "after"}
    assert session.reply(3)["error"] == "Error: the call failed"
    assert session.reply(4)["value"] == {"op": "after"}
    # A closure the call queued throws before the call's answer goes out; the loop goes on.
    assert session.reply(5)["value"] == {"op": "throw later"}
    assert session.reply(6)["value"] == {"op": "after"}
    session.close()


def nested(depth):
    return "[" * depth + "]" * depth


# Lines are the headless protocol's own, and the question is answered on it.
@pytest.mark.headless_only
def test_lines_nested_too_deep_are_refused_and_the_program_goes_on(tmp_path, start):
    session = start(pocket_layout(tmp_path))
    session.until("navigate")
    n = 0
    for depth in (10, 100_000):
        deep = nested(depth)
        for line, answered in [('{"call":%s}' % deep, "error"),
                               ('{"call":[{"op":"root","x":%s}]}' % deep, "value")]:
            session.send_line(line)
            if depth == 10:
                n += 1
                assert answered in session.reply(n)
            else:
                session.expect("protocolError", text="JSON nested deeper than 256 levels")
            n += 1
            session.call({"op": "root"})
            assert session.reply(n)["value"]["edition"] == "pocket"

    # An answer too deep is refused and the question stays open for the next one.
    n += 1
    session.call({"op": "addFiles"})
    session.expect("ask", kind="pickFiles")
    session.send_line('{"answer":%s}' % nested(100_000))
    session.expect("protocolError", text="JSON nested deeper than 256 levels")
    session.send_line('{"answer":%s}' % nested(10))
    assert session.reply(n)["value"] is None
    session.call({"op": "root"})
    assert session.reply(n + 1)["value"]["edition"] == "pocket"
    session.close()


def test_a_large_answer_arrives_whole_and_in_order(tmp_path, start):
    # A read's Base64 text of several megabytes is written around its line's head and tail.
    exe = pocket_layout(tmp_path)
    content = bytes(range(256)) * (12 << 10)
    (exe.parent / "match.bin").write_bytes(content)
    session = start(exe)
    session.until("navigate")
    session.call({"op": "read", "path": "match.bin"})
    session.call({"op": "root"})
    assert base64.b64decode(session.reply(1)["value"]) == content
    assert session.reply(2)["value"]["edition"] == "pocket"
    session.close()

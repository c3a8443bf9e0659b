"""Fixtures of the end-to-end tests: a Windows user of their own and sessions of the program.

A test runs against reelkeep-headless.exe. A test marked webview (or a module whose pytestmark
holds it) runs against Reelkeep.exe with the stand-in runtime as well, from the same code; only
tests that ask the user nothing may be marked, as Reelkeep.exe asks in real dialogs. A test
marked headless_only stays with reelkeep-headless.exe in a module marked webview."""

import subprocess

import pytest

from headless import TIMEOUT, Profile, Session, stop_wine


@pytest.fixture(scope="session", autouse=True)
def wine():
    """Nothing of Wine keeps running after the tests."""
    yield
    stop_wine()


def pytest_configure(config):
    config.addinivalue_line(
        "markers", "webview: runs against Reelkeep.exe with the stand-in runtime as well")
    config.addinivalue_line(
        "markers", "webview_only: runs only against Reelkeep.exe with the stand-in runtime")
    config.addinivalue_line(
        "markers", "headless_only: runs only against reelkeep-headless.exe, in any module")


def pytest_generate_tests(metafunc):
    if "program" in metafunc.fixturenames:
        if metafunc.definition.get_closest_marker("headless_only"):
            programs = ["headless"]
        elif metafunc.definition.get_closest_marker("webview_only"):
            programs = ["webview"]
        elif metafunc.definition.get_closest_marker("webview"):
            programs = ["headless", "webview"]
        else:
            programs = ["headless"]
        metafunc.parametrize("program", programs)


@pytest.fixture
def profile(tmp_path):
    return Profile(tmp_path / "user")


@pytest.fixture
def start(profile, program):
    sessions = []

    def run(exe, options=(), **env):
        session = Session(exe, {**profile.environment(), **env}, program, options)
        sessions.append(session)
        return session

    yield run
    # End of input closes the window; a program that does not end is killed.
    for session in sessions:
        if session.process.poll() is None:
            try:
                session.process.stdin.close()
                session.process.wait(timeout=TIMEOUT)
            except (OSError, subprocess.TimeoutExpired):
                session.process.kill()
                session.process.wait()

"""Fixtures of the end-to-end tests: a Windows user of their own and sessions of the program."""

import subprocess

import pytest

from headless import TIMEOUT, Profile, Session, stop_wine


@pytest.fixture(scope="session", autouse=True)
def wine():
    """Nothing of Wine keeps running after the tests."""
    yield
    stop_wine()


@pytest.fixture
def profile(tmp_path):
    return Profile(tmp_path / "user")


@pytest.fixture
def start(profile):
    sessions = []

    def run(exe, **env):
        session = Session(exe, {**profile.environment(), **env})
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

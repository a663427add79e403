#!/usr/bin/env python3
"""Another X client for the desktop tests: key combinations grabbed on the
root window with XGrabKey, with every Caps Lock and Num Lock variant, as
another program that holds global shortcuts does.

  hold_keys.py hold COMBO...  grabs them all, prints "held", waits to be killed
  hold_keys.py try COMBO...   grabs and lets go of each; prints "free" or "taken"

COMBO is modifiers and an X keysym name joined by "+": ctrl+shift+k,
ctrl+alt+u, ctrl+shift+equal. Exit code 1 when a hold could not take one.
"""
import ctypes
import signal
import sys
import time

SHIFT, LOCK, CONTROL, MOD1, MOD2 = 1, 2, 4, 8, 16
MODIFIERS = {"shift": SHIFT, "ctrl": CONTROL, "alt": MOD1}

x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XStringToKeysym.restype = ctypes.c_ulong
x.XStringToKeysym.argtypes = [ctypes.c_char_p]
x.XKeysymToKeycode.restype = ctypes.c_ubyte
x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                       ctypes.c_int]
x.XUngrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]

errors = []
ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
on_error = ERROR_HANDLER(lambda display, event: errors.append(1) or 0)
x.XSetErrorHandler(on_error)


def parse(combo):
    *mods, key = combo.split("+")
    mask = 0
    for m in mods:
        mask |= MODIFIERS[m.lower()]
    return mask, key


def grab(display, root, combo):
    """True when every variant could be grabbed; nothing stays grabbed otherwise."""
    mask, key = parse(combo)
    code = x.XKeysymToKeycode(display, x.XStringToKeysym(key.encode()))
    if code == 0:
        sys.exit(f"no key code for {key}")
    variants = [mask | v for v in (0, LOCK, MOD2, LOCK | MOD2)]
    errors.clear()
    for v in variants:
        x.XGrabKey(display, code, v, root, 0, 1, 1)
    x.XSync(display, 0)
    if errors:
        for v in variants:
            x.XUngrabKey(display, code, v, root)
        x.XSync(display, 0)
        return False
    return True


def ungrab(display, root, combo):
    mask, key = parse(combo)
    code = x.XKeysymToKeycode(display, x.XStringToKeysym(key.encode()))
    for v in (0, LOCK, MOD2, LOCK | MOD2):
        x.XUngrabKey(display, code, mask | v, root)
    x.XSync(display, 0)


def main():
    mode, combos = sys.argv[1], sys.argv[2:]
    display = x.XOpenDisplay(None)
    if not display:
        sys.exit("no X display")
    root = x.XDefaultRootWindow(display)
    if mode == "hold":
        for combo in combos:
            if not grab(display, root, combo):
                sys.exit(f"could not hold {combo}")
        print("held", flush=True)
        signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
        while True:
            time.sleep(3600)
    for combo in combos:
        free = grab(display, root, combo)
        if free:
            ungrab(display, root, combo)
        print("free" if free else "taken", flush=True)


main()

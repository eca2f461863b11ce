#!/usr/bin/env python3
"""Converts a TextMate .tmTheme property list into Tarnwick's theme format (JSON).

Usage: from_tmtheme.py KEY AUTHOR INPUT.tmTheme OUTPUT.json

The theme format keeps what the highlight stylesheet and a future editor need: the display
name, the global settings (colours as written in the source), and the scoped items in source
order with their selector text, colours and font style flags. Items without a scope (the
global entry and empty placeholders) are left out.
"""
import json
import plistlib
import re
import sys


def snake(name):
    return re.sub(r"(?<!^)(?=[A-Z])", "_", name).lower()


def font_style(text):
    words = (text or "").split()
    flags = [w for w in ("bold", "italic", "underline") if w in words]
    unknown = [w for w in words if w not in ("bold", "italic", "underline", "regular", "normal")]
    if unknown:
        raise SystemExit(f"unknown font style words {unknown!r}")
    return flags


def settings_of(plist, global_settings):
    settings = {snake(k): v for k, v in global_settings.items()}
    # Some themes keep their gutter colours in a dictionary of their own.
    for k, v in plist.get("gutterSettings", {}).items():
        settings["gutter_" + snake(k)] = v
    return settings


def main():
    key, author, source, target = sys.argv[1:5]
    with open(source, "rb") as f:
        plist = plistlib.load(f)
    entries = plist["settings"]
    global_settings = next(e["settings"] for e in entries if "scope" not in e and "settings" in e)
    items = []
    for entry in entries:
        if "scope" not in entry:
            continue
        settings = entry.get("settings", {})
        item = {}
        if "name" in entry:
            item["name"] = entry["name"]
        item["scope"] = entry["scope"]
        for colour in ("foreground", "background"):
            if colour in settings:
                item[colour] = settings[colour]
        style = font_style(settings.get("fontStyle"))
        if style:
            item["font_style"] = style
        items.append(item)
    theme = {
        "key": key,
        "name": plist.get("name"),
        "author": author,
        "settings": settings_of(plist, global_settings),
        "items": items,
    }
    with open(target, "w", encoding="utf-8") as f:
        json.dump(theme, f, indent=2, ensure_ascii=False)
        f.write("\n")


if __name__ == "__main__":
    main()

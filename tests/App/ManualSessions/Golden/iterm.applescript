tell application id "com.googlecode.iterm2"
    activate
    create window with default profile
    tell current session of current window
        write text "'/bin/zsh' -lic 'exec '\\''/opt/it'\\''s \"codex\"'\\'' '\\''C:\\\\dir'\\'' '\\''a\rb\nc'\\'''"
    end tell
end tell
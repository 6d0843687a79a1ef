tell application id "com.apple.Terminal"
    activate
    do script "'/bin/zsh' -lic 'exec '\\''/opt/it'\\''s \"codex\"'\\'' '\\''C:\\\\dir'\\'' '\\''a\rb\nc'\\'''"
end tell
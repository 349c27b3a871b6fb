@echo off
rem For a double-click: Windows closes the console as soon as the program
rem ends, so the results stay on the screen until a key is pressed.
setlocal
"%~dp0bin\telesa.exe"
set telesa_status=%errorlevel%
echo.
pause
exit /b %telesa_status%

@ECHO OFF
REM Sample firmware update: run by the update media after boot.
ECHO Updating the system firmware to version A05 ...
FWFLASH.EXE SRV_A05.ROM /Q
IF ERRORLEVEL 1 GOTO FAILED
ECHO The firmware was updated. The system restarts now.
GOTO END
:FAILED
ECHO The firmware update failed. Do not switch the system off; call service.
:END

/* Added to ld's own script for telesa.exe. GCC writes its name and version
   into each object that it compiles, its own start-up objects and libgcc
   included, and mingw-w64's win32 and posix variants of one GCC call
   themselves 12-win32 and 12-posix: those idents would be all that tells
   their exes apart. Discarded, the release is the same bytes from either. */
SECTIONS
{
  /DISCARD/ : { *(.rdata$zzz) }
}
INSERT BEFORE .rdata;

# The demo's edit of env_uboot, as a user would make it: no wait for the boot loader.
file(READ ${FILE} text)
string(REPLACE "bootdelay=3" "bootdelay=0" text "${text}")
file(WRITE ${FILE} "${text}")

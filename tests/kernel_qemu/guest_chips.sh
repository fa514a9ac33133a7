# The thermometers behind the modelled DS2490, for the guest's checks: the
# model's words, the kernel's names, the values w1_therm gives (m°C), the
# program's chip IDs and the °C it shows.
chip_words=(8300.0007.5A3C.2128:25.0625 7700.08A1.1B2C.0128:-10.125 1800.0ECA.51E0.0228:21.5:parasite)
chip_ids=(8300.0007.5A3C.2128 7700.08A1.1B2C.0128 1800.0ECA.51E0.0228)
chip_names=(28-0000075a3c21 28-0008a11b2c01 28-000eca51e002)
chip_millis=(25062 -10125 21500)
chip_celsius=(25.06 -10.12 21.50)
chip_power=(external external parasite)
model_chips=()
for word in "${chip_words[@]}"; do model_chips+=(--thermometer "$word"); done

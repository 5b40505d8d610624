/*
 * Holds the members of ten records as macro tables that produce no code until a caller supplies
 * the macros to apply. KUPOLRAX_RECORDS hands each record's name, table and count to R, and R
 * applies the table to a member macro X, so one expansion can yield a class, a function or a test
 * per record. Rows come without separators, so X and R bring their own semicolons or operators.
 * Positions start at 0 and rise by one, so the last position plus one is the record's count. X and
 * R need to be defined only where a table is expanded.
 */
#pragma once
// The kupolrax records as the interface fixes them, written out independently of the definition
// document: every member of every record in member order, with its position (the DDS member id),
// its name, the suffix of its accessors, the accessor value type and its kind.
//
//   KUPOLRAX_<RECORD>_MEMBERS(X) calls X(Record, position, member, Suffix, value type, kind)
//   KUPOLRAX_RECORDS(R)          calls R(Record, member list macro, member count) in record order

#define KUPOLRAX_AZROT_MEMBERS(X)                                                                      \
  X(AzrotMeasurements, 0, arm_lg_bs_mode_remote, Arm_lg_bs_mode_remote, bool, Bool)                    \
  X(AzrotMeasurements, 1, arm_lg_bs_mode_local, Arm_lg_bs_mode_local, bool, Bool)                      \
  X(AzrotMeasurements, 2, arm_lg_bs_mode_override, Arm_lg_bs_mode_override, bool, Bool)                \
  X(AzrotMeasurements, 3, arm_lg_bs_axis_enabled, Arm_lg_bs_axis_enabled, bool, Bool)                  \
  X(AzrotMeasurements, 4, arm_lg_bs_go_to_park_auto, Arm_lg_bs_go_to_park_auto, bool, Bool)            \
  X(AzrotMeasurements, 5, arm_lg_bs_go_to_set_auto, Arm_lg_bs_go_to_set_auto, bool, Bool)              \
  X(AzrotMeasurements, 6, arm_lg_bs_vel_auto, Arm_lg_bs_vel_auto, bool, Bool)                          \
  X(AzrotMeasurements, 7, arm_lg_bs_track_auto, Arm_lg_bs_track_auto, bool, Bool)                      \
  X(AzrotMeasurements, 8, arm_lg_bs_stp, Arm_lg_bs_stp, bool, Bool)                                    \
  X(AzrotMeasurements, 9, arm_lg_bs_fst_stp, Arm_lg_bs_fst_stp, bool, Bool)                            \
  X(AzrotMeasurements, 10, arm_lg_bs_fst_cmd, Arm_lg_bs_fst_cmd, bool, Bool)                           \
  X(AzrotMeasurements, 11, arm_lg_bs_dm_degr, Arm_lg_bs_dm_degr, bool, Bool)                           \
  X(AzrotMeasurements, 12, arm_lg_ws_tr_out_srv_n, Arm_lg_ws_tr_out_srv_n, short, Int16)               \
  X(AzrotMeasurements, 13, arm_lg_bs_flt_dm_sev1, Arm_lg_bs_flt_dm_sev1, bool, Bool)                   \
  X(AzrotMeasurements, 14, arm_lg_bs_flt_dm_sev2, Arm_lg_bs_flt_dm_sev2, bool, Bool)                   \
  X(AzrotMeasurements, 15, arm_lg_bs_flt_dm_sev3, Arm_lg_bs_flt_dm_sev3, bool, Bool)                   \
  X(AzrotMeasurements, 16, arm_lg_bs_mot_stuck, Arm_lg_bs_mot_stuck, bool, Bool)                       \
  X(AzrotMeasurements, 17, arm_lg_bs_brk_opn, Arm_lg_bs_brk_opn, bool, Bool)                           \
  X(AzrotMeasurements, 18, arm_lg_bs_at_park_pos, Arm_lg_bs_at_park_pos, bool, Bool)                   \
  X(AzrotMeasurements, 19, arm_lg_bs_at_set_pos, Arm_lg_bs_at_set_pos, bool, Bool)                     \
  X(AzrotMeasurements, 20, arm_lg_bs_flt_dm_stp, Arm_lg_bs_flt_dm_stp, bool, Bool)                     \
  X(AzrotMeasurements, 21, arm_lg_bs_drv_cum_pset, Arm_lg_bs_drv_cum_pset, bool, Bool)                 \
  X(AzrotMeasurements, 22, arm_lg_bs_drv_cum_run, Arm_lg_bs_drv_cum_run, bool, Bool)                   \
  X(AzrotMeasurements, 23, arm_lg_ws_pos_set, Arm_lg_ws_pos_set, double, Double)                       \
  X(AzrotMeasurements, 24, arm_lg_ws_pos_ref, Arm_lg_ws_pos_ref, double, Double)                       \
  X(AzrotMeasurements, 25, arm_lg_ws_spd_ref, Arm_lg_ws_spd_ref, double, Double)                       \
  X(AzrotMeasurements, 26, arm_lg_ws_dm_avg_act_spd_ang, Arm_lg_ws_dm_avg_act_spd_ang, double, Double) \
  X(AzrotMeasurements, 27, arm_lg_ws_dm_avg_act_spd_lin, Arm_lg_ws_dm_avg_act_spd_lin, double, Double) \
  X(AzrotMeasurements, 28, arm_lg_ws_foll_err, Arm_lg_ws_foll_err, double, Double)                     \
  X(AzrotMeasurements, 29, arm_lg_ws_pos_fbk, Arm_lg_ws_pos_fbk, double, Double)                       \
  X(AzrotMeasurements, 30, arm_lg_ws_force_fbk, Arm_lg_ws_force_fbk, double, Double)                   \
  X(AzrotMeasurements, 31, alc_seal_bs_mode_remote, Alc_seal_bs_mode_remote, bool, Bool)               \
  X(AzrotMeasurements, 32, alc_seal_bs_mode_local, Alc_seal_bs_mode_local, bool, Bool)                 \
  X(AzrotMeasurements, 33, alc_seal_bs_seal_defl, Alc_seal_bs_seal_defl, bool, Bool)                   \
  X(AzrotMeasurements, 34, alc_seal_bs_seal_defl_run, Alc_seal_bs_seal_defl_run, bool, Bool)           \
  X(AzrotMeasurements, 35, alc_seal_bs_seal_infl, Alc_seal_bs_seal_infl, bool, Bool)                   \
  X(AzrotMeasurements, 36, alc_seal_bs_seal_infl_run, Alc_seal_bs_seal_infl_run, bool, Bool)           \
  X(AzrotMeasurements, 37, alc_seal_bs_seal_top_up_run, Alc_seal_bs_seal_top_up_run, bool, Bool)       \
  X(AzrotMeasurements, 38, alc_seal_bs_ca_comp_rdy, Alc_seal_bs_ca_comp_rdy, bool, Bool)               \
  X(AzrotMeasurements, 39, alc_seal_bs_ca_comp_run, Alc_seal_bs_ca_comp_run, bool, Bool)               \
  X(AzrotMeasurements, 40, alc_seal_bs_ca_air_prs_ok, Alc_seal_bs_ca_air_prs_ok, bool, Bool)           \
  X(AzrotMeasurements, 41, alc_seal_bs_ca_comp_sta, Alc_seal_bs_ca_comp_sta, bool, Bool)               \
  X(AzrotMeasurements, 42, alc_seal_ws_infl_cnt, Alc_seal_ws_infl_cnt, int, Int32)                     \
  X(AzrotMeasurements, 43, alc_seal_ws_point_enab_cnt, Alc_seal_ws_point_enab_cnt, short, Int16)       \
  X(AzrotMeasurements, 44, arm_lg_ws_pos_set_rad, Arm_lg_ws_pos_set_rad, double, Double)               \
  X(AzrotMeasurements, 45, arm_lg_ws_pos_ref_rad, Arm_lg_ws_pos_ref_rad, double, Double)               \
  X(AzrotMeasurements, 46, arm_lg_ws_foll_err_rad, Arm_lg_ws_foll_err_rad, double, Double)             \
  X(AzrotMeasurements, 47, arm_lg_ws_pos_fbk_rad, Arm_lg_ws_pos_fbk_rad, double, Double)

// The order int, then double shapes the encoded body: in XCDR1 the double is aligned to 8, so 4
// bytes of padding follow status and the body takes 16 bytes. With seed 7, fill sets status to -(7
// * 131 + 7) = -924 and temperature to 8 * 1.5 - 100.25 = -88.25.
#define KUPOLRAX_CP_MEMBERS(X)                     \
  X(CpMeasurements, 0, status, Status, int, Int32) \
  X(CpMeasurements, 1, temperature, Temperature, double, Double)

// The member names already start with a capital, so member and suffix are the same here. Both are
// bool, and fill sets a bool to true whatever its seed and position.
#define KUPOLRAX_DM_MEMBERS(X)                                                     \
  X(DmMeasurements, 0, Dm_Feedback_FireSensor, Dm_Feedback_FireSensor, bool, Bool) \
  X(DmMeasurements, 1, Dm_Feedback_FireRoom, Dm_Feedback_FireRoom, bool, Bool)

// The suffix is pasted directly after get and set, so its spelling must match the record's
// accessors exactly, underscores included: getDsd_Feedback_DoorsOpen.
#define KUPOLRAX_DSD_MEMBERS(X) X(DsdMeasurements, 0, Dsd_Feedback_DoorsOpen, Dsd_Feedback_DoorsOpen, bool, Bool)

// A single row still carries position 0, since fill adds the position to the seed for each member.
#define KUPOLRAX_PS_MEMBERS(X) X(PsMeasurements, 0, Ps_Feedback_PowerStatus, Ps_Feedback_PowerStatus, bool, Bool)

// Member and suffix differ in the first letter: the field is lamp00_status, the setter
// setLamp00_status. The type unsigned short is two words but one macro argument, as only commas
// separate arguments. Being unsigned, it takes the seed * 977 + 3 branch of nonDefault: 7 * 977 +
// 3 = 6842.
#define KUPOLRAX_LM_MEMBERS(X) X(LmMeasurements, 0, lamp00_status, Lamp00_status, unsigned short, Uint16)

// Three members of one type, so a swapped pair would still compile; the values from fill tell them
// apart. With seed 7 they are 6842, 7819 and 8796, all within the range of unsigned short.
#define KUPOLRAX_RA_MEMBERS(X)                                                                         \
  X(RaMeasurements, 0, Ra_Feedback_Room_00_Status, Ra_Feedback_Room_00_Status, unsigned short, Uint16) \
  X(RaMeasurements, 1, Ra_Feedback_Area_00_Status, Ra_Feedback_Area_00_Status, unsigned short, Uint16) \
  X(RaMeasurements, 2, Ra_Feedback_Machine_00_Status, Ra_Feedback_Machine_00_Status, unsigned short, Uint16)

// Tests compare this double bit for bit, so the accessors must not round it or normalise it; seed
// 7 gives 7 * 1.5 - 100.25 = -89.75, which a double holds exactly.
#define KUPOLRAX_TH_MEMBERS(X) X(ThMeasurements, 0, Th_Feedback_Temperature, Th_Feedback_Temperature, double, Double)

// Here member and suffix have no underscores at all, giving getLouversOpen and a field
// LouversOpen.
#define KUPOLRAX_WF_MEMBERS(X) X(WfMeasurements, 0, LouversOpen, LouversOpen, bool, Bool)

// The first argument must be the same record name that KUPOLRAX_RECORDS pairs with this table,
// since X and R each receive the name separately.
#define KUPOLRAX_WS_MEMBERS(X) X(WsMeasurements, 0, Elevation, Elevation, double, Double)

// The table's name is passed without parentheses, so it expands only when R writes MEMBERS(X). The
// order of the rows carries meaning: kupolraxProbeRecordOf counts along it, so AzrotMeasurements
// is 0, CpMeasurements 1 and WsMeasurements 9, and moving a row changes these results. A new
// record needs its member table above and a row here; a new member needs the next free position
// and a higher count.
#define KUPOLRAX_RECORDS(R)                        \
  R(AzrotMeasurements, KUPOLRAX_AZROT_MEMBERS, 48) \
  R(CpMeasurements, KUPOLRAX_CP_MEMBERS, 2)        \
  R(DmMeasurements, KUPOLRAX_DM_MEMBERS, 2)        \
  R(DsdMeasurements, KUPOLRAX_DSD_MEMBERS, 1)      \
  R(PsMeasurements, KUPOLRAX_PS_MEMBERS, 1)        \
  R(LmMeasurements, KUPOLRAX_LM_MEMBERS, 1)        \
  R(RaMeasurements, KUPOLRAX_RA_MEMBERS, 3)        \
  R(ThMeasurements, KUPOLRAX_TH_MEMBERS, 1)        \
  R(WfMeasurements, KUPOLRAX_WF_MEMBERS, 1)        \
  R(WsMeasurements, KUPOLRAX_WS_MEMBERS, 1)

/* What the native tests ask of the host's qubport.h beyond it. */
#ifndef HOST_PORT_H
#define HOST_PORT_H

#ifdef __cplusplus
extern "C" {
#endif

/* From now on DOS gives at most this many paragraphs in all. */
void host_limit_memory(unsigned long paragraphs);
/* Blocks allocated and not yet released. */
int host_blocks_in_use(void);

#ifdef __cplusplus
}
#endif

#endif

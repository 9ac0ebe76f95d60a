ardour {
	["type"]    = "dsp",
	name        = "Harness Signal",
	category    = "Utility",
	license     = "MIT",
	author      = "Brevolt tests",
	description = [[The harness's test signal, a function of the transport position only: every
half second at 48 kHz (24000 samples) a burst of 480 samples of noise from an integer hash,
different on the two channels; silence when the transport is stopped. Every sample is exact
in single precision, so another host can generate the same input.]]
}

function dsp_ioconfig ()
	return { { audio_in = 2, audio_out = 2 } }
end

-- The sample at position `pos` (0 on) of channel `c` (0 or 1).
local function sample (pos, c)
	if pos % 24000 >= 480 then return 0 end
	local h = (pos * 2654435761 + c * 40503 + 12345) & 0xffffffff
	return (((h >> 8) & 0xffff) / 65536.0 - 0.5) * 0.5
end

function dsp_run (ins, outs, n_samples)
	local rolling = Session:transport_rolling ()
	local start = math.tointeger (Session:transport_sample ())
	for c = 1, 2 do
		local out = {}
		for i = 1, n_samples do
			local pos = start + i - 1
			if rolling and pos >= 0 then out[i] = sample (pos, c - 1) else out[i] = 0 end
		end
		outs[c]:set_table (out, n_samples)
	end
end

-- Word frequencies from stdin.
local counts = {}
local total = 0

for line in io.lines() do
  for word in line:gmatch("%a+") do
    word = word:lower()
    counts[word] = (counts[word] or 0) + 1
    total = total + 1
  end
end

local words = {}
for w in pairs(counts) do words[#words + 1] = w end
table.sort(words, function(a, b) return counts[a] > counts[b] end)

for i = 1, math.min(10, #words) do
  print(string.format("%6d %s", counts[words[i]], words[i]))
end
--[[ a long
comment ]]
return { total = total, unique = #words, ratio = total > 0 and #words / total or 0.0 }

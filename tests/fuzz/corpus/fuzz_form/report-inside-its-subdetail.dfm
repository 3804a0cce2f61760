object I object TBrevia object TBVSubDetail Master=Brevia1
object Brevia1:TBrevia
end
end end
end
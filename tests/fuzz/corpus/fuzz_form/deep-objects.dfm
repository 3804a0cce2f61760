object F: TForm
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
object B: TBVBand
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
end
